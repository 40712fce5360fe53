// Typed values of the settings file: YES/NO switches, numbers, floats, texts,
// paths relative to the user's read-write folder, font styles, colours,
// number pairs and captions with a number; the folder checks; and the keys
// that the tool sections share (list options, visible columns, the
// concordance display, the tools' folders).
//
// Paths are absolute POSIX paths. A stored path may begin with the user-folder
// placeholder (rt::words::kUserFolderPlaceholder), which stands for the
// store's user read-write folder. A relative path named by the file is
// refused (logged) and its default used instead.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "runtime/grid_headings.h"
#include "settings_store/keelbox_block.h"

namespace cv {

using platform::IniFile;

// ---------------------------------------------------------------------------
// INI wrappers.

// True exactly when the value's first character, in capitals, is the first
// character of the YES word; an empty or missing value gives `def`.
bool ReadIniYesNo(const IniFile& ini, std::u16string_view section, std::u16string_view key, bool def);
void WriteIniYesNo(IniFile& ini, bool value, std::u16string_view section, std::u16string_view key);
int32_t ReadIniInteger(const IniFile& ini, std::u16string_view section, std::u16string_view key, int32_t def);
void WriteIniInteger(IniFile& ini, std::u16string_view section, std::u16string_view key, int32_t value);
double ReadIniFloat(const IniFile& ini, std::u16string_view section, std::u16string_view key, double def);
void WriteIniFloat(IniFile& ini, std::u16string_view section, std::u16string_view key, double value);
// The value with at most `decimals` decimals, trailing zeros dropped.
void WriteIniFloatDecimals(IniFile& ini, std::u16string_view section, std::u16string_view key, int decimals,
                           double value);
std::u16string ReadIniString(const IniFile& ini, std::u16string_view section, std::u16string_view key,
                             std::u16string_view def);
void WriteIniString(IniFile& ini, std::u16string_view section, std::u16string_view key,
                    std::u16string_view value);
// The value with the placeholder replaced by the user read-write folder; a
// missing or empty value, or a relative path (refused with a log line), gives
// `def` unchanged.
std::u16string ReadIniFolderName(const IniFile& ini, std::u16string_view section, std::u16string_view key,
                                 std::u16string_view def);
// Writes the value with the user read-write folder turned into the placeholder.
void WriteIniFolderName(IniFile& ini, std::u16string_view value, std::u16string_view section,
                        std::u16string_view key);
// Writes the colour as "#RRGGBB".
void WriteIniColour(IniFile& ini, int32_t colour, std::u16string_view key, std::u16string_view section);
// Reads a colour name into single colour c of the current colour style.
void ReadIniColourIntoStyle(const IniFile& ini, int c, std::u16string_view section, std::u16string_view key);
// Reading: "style A,style B,colour 0,colour 1,colour 2,colour 3" into the
// four-colour kind k of the current style (missing items leave their
// fields). Writing: the same text from `rec`.
void ReadWriteTypefacesAndColours(IniFile& ini, int kind, const keelbox::TWordHandling4ColourRec& rec,
                                  bool reading, std::u16string_view key, std::u16string_view section);

// ---------------------------------------------------------------------------
// Text helpers.

// Font style bits: 1 "bold", 2 "italics", 4 "underline", 8 "strikeout",
// each found anywhere in the text (case-sensitive).
uint8_t FontStyleFromText(std::u16string_view text);
// "[]" followed by the words of the set bits (bold, italics, strikeout,
// underline) joined by "+".
std::u16string FontStyleToText(uint8_t bits);
// The index (0..12) of the colour style of that exact name; 7 when none.
int ColourStyleFromName(std::u16string_view text);
// A colour from its name (a web colour name, any case, or "#RRGGBB");
// false when the text names none.
bool ColourOfAMyColourArrayName(std::u16string_view name, int32_t& colour);
std::u16string NameOfAMyColourArrayColour(int32_t colour);

// Two signed 16-bit numbers, the first in the low half.
inline int32_t MakePair(int16_t first, int16_t second) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}
inline int16_t PairFirst(int32_t pair) { return static_cast<int16_t>(static_cast<uint32_t>(pair) & 0xFFFF); }
inline int16_t PairSecond(int32_t pair) { return static_cast<int16_t>(static_cast<uint32_t>(pair) >> 16); }

std::u16string PairToText(int32_t pair, char16_t separator);
struct TPairResult {
  bool ok = false;  // both numbers converted
  int16_t first = 0;
  int16_t second = 0;
  int32_t pair() const { return MakePair(first, second); }
};
// Splits at the first separator after the first character (so a leading
// minus belongs to the first number) and converts both halves in full; each
// must be a whole number from -32768 to 32767. When one does not convert,
// the two-numbers dialog is shown and the pair holds what converted before
// (the rest 0).
TPairResult TextToPair(std::u16string_view text, char16_t separator);
// "caption (number)": the caption before the first "(", trimmed, and the
// number between it and the first ")" (0 when it is not one); an empty caption
// and 0 when the brackets are missing or out of order.
int32_t NameAndNumberFromText(std::u16string_view text, std::u16string& caption);
// The user read-write folder followed by "customised deadkeys.dat".
std::u16string CustomisedDeadkeysFilename();

// The user read-write folder as the store holds it, with a trailing '/'.
std::u16string UserFolderWithDelimiter();

// A value without its leading and trailing blanks and tabs.
std::u16string_view Trimmed(std::u16string_view s);
// The comma-separated items of a value, each trimmed; none for an empty value.
std::vector<std::u16string> CommaSeparated(std::u16string_view text);
// With `to_placeholder` false, a leading placeholder is replaced by `folder`;
// with it true, a leading `folder` by the placeholder.
std::u16string ConvertedUserFolderInFilename(std::u16string_view folder, std::u16string_view name,
                                             bool to_placeholder);
std::u16string ConvertedFilenameFromUserDirFName(std::u16string_view folder, std::u16string_view name);
bool IsAbsolutePath(std::u16string_view path);

// ---------------------------------------------------------------------------
// Folders.

// Creates the folder with its parents; false for an empty or relative path
// (a relative one is logged).
bool ForceFolder(std::u16string_view path);
// Reading: the folder (placeholder converted, trimmed) must exist or be made;
// writing: the folder is turned into its placeholder form and made when it
// has none. False for an empty folder.
bool CheckedFolder(std::u16string& folder, bool reading);
// The file name (trimmed, placeholder converted) must have a folder that
// exists or can be made; false for an empty name.
bool CheckedFileFolder(std::u16string& name);

// ---------------------------------------------------------------------------
// Keys shared by the tool sections; the section is the tool's name in capitals.

std::u16string ToolSection(int tool);

// The stop-, match- and lemma-list settings of one tool, kept between the
// start and the end of its section.
struct TToolListOptions {
  int32_t stop = 0;  // byte 0: the stop list affects search words too; byte 3: case sensitive
  keelbox::TMatchListSettings match{};  // byte 104: case sensitive
  uint16_t lemma = 0;                   // byte 0: processing mode; byte 1: case sensitive
};
// Fetches the tool's settings from the store, then reads (or writes) the
// case switches and the lemma processing mode.
void ReadWriteToolListOptions(IniFile& ini, int tool, bool reading, TToolListOptions& options);
void ApplyToolListOptions(int tool, const TToolListOptions& options);
// "show <column> column" for columns 2..min(20, count - 1) of the headings
// of list type 0, 1 or 10.
void ReadWriteDefaultColumnsVisible(IniFile& ini, int list_type, bool reading,
                                    const rt::TGridHeaderList& headings);
// "default concordance display": display and hide switches, only ever set.
void ReadWriteDefaultConcordanceDisplay(IniFile& ini, keelbox::TConcSettingsRec32& rec, bool reading);
// FOLDERS: the folder of each tool 0..13 except 6, 10 and 11.
void ReadWriteToolFolders(IniFile& ini, bool reading);

}  // namespace cv
