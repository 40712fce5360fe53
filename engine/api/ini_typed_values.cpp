/*
 * Converts between settings-file text and the store's typed values: yes/no flags, integers, floats
 * with a set number of decimals, colours, font styles, number pairs and folder names. The plain
 * Read/Write wrappers go through IniFile. The ReadWrite functions take a `reading` flag and either
 * load keys into the store's per-tool settings or write back only values that differ from their
 * reading defaults. Folder names pass through ConvertedUserFolderInFilename, which puts a
 * placeholder in place of the user folder when writing and expands it when reading. CheckedFolder
 * and CheckedFileFolder then make the folders on disk.
 */
#include "engine/api/ini_typed_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/report_text.h"
#include "runtime/settings_words.h"
#include "runtime/signatures.h"
#include "runtime/web_colours.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

namespace words = rt::words;

constexpr std::u16string_view kTwoNumbersAndSeparator = u"%s: please give two whole numbers separated by %s";
constexpr std::u16string_view kFolderNotFoundLog = u"folder %s not found";
constexpr std::u16string_view kRelativePathRefused = u"%s refused: not an absolute path";

// Only ASCII space, tab, CR and LF count as blank.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// ASCII only: characters outside a–z are returned unchanged.
char16_t UpCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = UpCase(c);
  return out;
}

// Lowers ASCII A–Z only.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

using rt::Log;

// Keeps the trailing slash: "/a/b.ini" gives "/a/"; a path with no slash gives empty text, which
// ForceFolder refuses.
std::u16string ParentFolder(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(path.substr(0, slash + 1));
}

std::u16string WithDelimiter(std::u16string folder) {
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

// A whole decimal number in the 16-bit range, nothing else in the text.
bool Int16FromText(std::u16string_view text, int16_t& value) {
  // `v` is 32-bit, so a value just outside the 16-bit range, e.g. 40000, is parsed and then
  // rejected by the range test.
  int32_t v = 0;
  const std::u16string_view t = Trimmed(text);
  // Text starting with '$' or containing 'x' or 'X' is refused before ParseInteger sees it, so no
  // such form can pass.
  if (t.empty() || t.front() == u'$' || t.find(u'x') != std::u16string_view::npos ||
      t.find(u'X') != std::u16string_view::npos || !platform::IniFile::ParseInteger(t, v) || v < INT16_MIN ||
      v > INT16_MAX)
    return false;
  value = static_cast<int16_t>(v);
  return true;
}

uint8_t CurrentStyle() { return GetCurrentTMSStyle(); }

}  // namespace

// Works on the view, so the result points into the caller's text and must not outlive it.
std::u16string_view Trimmed(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::u16string> CommaSeparated(std::u16string_view text) {
  std::vector<std::u16string> items;
  // Empty text gives no items, but blank text gives one empty item.
  if (text.empty()) return items;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(u',', pos);
    // Every item is trimmed and empty items are kept: "a, ,b," gives "a", "", "b", "".
    items.emplace_back(Trimmed(text.substr(pos, comma == std::u16string_view::npos ? comma : comma - pos)));
    if (comma == std::u16string_view::npos) break;
    pos = comma + 1;
  }
  return items;
}

// ---------------------------------------------------------------------------
// INI wrappers.

bool ReadIniYesNo(const IniFile& ini, std::u16string_view section, std::u16string_view key, bool def) {
  // Only the first character counts, compared upper-cased with the first character of kYes; an
  // empty or missing value gives `def`.
  const std::u16string value = ini.ReadString(section, key, u"");
  if (value.empty()) return def;
  return UpCase(value.front()) == words::kYes.front();
}

void WriteIniYesNo(IniFile& ini, bool value, std::u16string_view section, std::u16string_view key) {
  ini.WriteString(section, key, value ? words::kYes : words::kNo);
}

int32_t ReadIniInteger(const IniFile& ini, std::u16string_view section, std::u16string_view key,
                       int32_t def) {
  return ini.ReadInteger(section, key, def);
}

void WriteIniInteger(IniFile& ini, std::u16string_view section, std::u16string_view key, int32_t value) {
  ini.WriteInteger(section, key, value);
}

double ReadIniFloat(const IniFile& ini, std::u16string_view section, std::u16string_view key, double def) {
  return ini.ReadFloat(section, key, def);
}

void WriteIniFloat(IniFile& ini, std::u16string_view section, std::u16string_view key, double value) {
  ini.WriteFloat(section, key, value);
}

void WriteIniFloatDecimals(IniFile& ini, std::u16string_view section, std::u16string_view key, int decimals,
                           double value) {
  char buffer[64];
  // Decimals are clamped to 0..15 before formatting.
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 15), value);
  std::string text = buffer;
  // Trailing zeros are trimmed only when there is a point: 2.50 with 2 decimals gives "2.5", 3.00
  // gives "3", while 100 with 0 decimals stays "100".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A negative value that rounds to zero, e.g. -0.001 with 2 decimals, goes from "-0.00" to "-0"
  // and is written as "0".
  if (text == "-0") text.erase(0, 1);
  ini.WriteString(section, key, platform::FromUtf8(text));
}

std::u16string ReadIniString(const IniFile& ini, std::u16string_view section, std::u16string_view key,
                             std::u16string_view def) {
  return ini.ReadString(section, key, def);
}

void WriteIniString(IniFile& ini, std::u16string_view section, std::u16string_view key,
                    std::u16string_view value) {
  ini.WriteString(section, key, value);
}

std::u16string ReadIniFolderName(const IniFile& ini, std::u16string_view section, std::u16string_view key,
                                 std::u16string_view def) {
  const std::u16string value = ini.ReadString(section, key, def);
  // An empty stored value, like a missing key, gives `def` unconverted.
  if (value.empty()) return std::u16string(def);
  // A placeholder at the start of the value is replaced by the store's user folder.
  const std::u16string converted =
      ConvertedUserFolderInFilename(platform::U16FromPtr(GetUserReadWriteFolder()), value, false);
  // A value still relative after conversion, including one whose placeholder could not be
  // replaced, is logged and `def` is returned.
  if (!IsAbsolutePath(converted)) {
    Log(rt::FormatText(kRelativePathRefused, {std::u16string(key) + u" = " + value}));
    return std::u16string(def);
  }
  return converted;
}

void WriteIniFolderName(IniFile& ini, std::u16string_view value, std::u16string_view section,
                        std::u16string_view key) {
  // Writing goes the other way: a path inside the user folder is stored with the placeholder.
  ini.WriteString(section, key, ConvertedUserFolderInFilename(UserFolderWithDelimiter(), value, true));
}

void WriteIniColour(IniFile& ini, int32_t colour, std::u16string_view key, std::u16string_view section) {
  ini.WriteString(section, key, NameOfAMyColourArrayColour(colour));
}

void ReadIniColourIntoStyle(const IniFile& ini, int c, std::u16string_view section, std::u16string_view key) {
  const std::u16string text = ini.ReadString(section, key, u"");
  int32_t colour = 0;
  // An empty or unknown colour name leaves the current style's colour as it is.
  if (!text.empty() && ColourOfAMyColourArrayName(text, colour))
    SetWordHandling1Colour(CurrentStyle(), static_cast<uint8_t>(c), colour);
}

void ReadWriteTypefacesAndColours(IniFile& ini, int kind, const keelbox::TWordHandling4ColourRec& rec,
                                  bool reading, std::u16string_view key, std::u16string_view section) {
  // `rec` is used only when writing; reading sets the store directly for the current style.
  const uint8_t style = CurrentStyle();
  if (reading) {
    const std::u16string text = ini.ReadString(section, key, u"");
    if (text.empty()) return;
    const std::vector<std::u16string> items = CommaSeparated(text);
    // Items past the sixth are ignored. Items 0 and 1 are the two typefaces, the second marked by
    // the last argument. Items 2–5 are the four colours, indexed 0–3, and an unknown colour name
    // skips only that colour.
    for (size_t i = 0; i < items.size() && i < 6; ++i) {
      if (i < 2) {
        SetWordHandling4Typeface(style, static_cast<uint8_t>(kind), FontStyleFromText(items[i]), i == 1);
      } else {
        int32_t colour = 0;
        if (ColourOfAMyColourArrayName(items[i], colour))
          SetWordHandling4Colour(style, static_cast<uint8_t>(kind), static_cast<uint8_t>(i - 2), colour);
      }
    }
    return;
  }
  // Written in the order reading expects: two typefaces, then the text, highlighted text,
  // background and highlight background colours.
  std::u16string text = FontStyleToText(rec.typeface_a) + u"," + FontStyleToText(rec.typeface_b);
  for (int32_t colour :
       {rec.text_colour, rec.highlighted_text_colour, rec.background_colour, rec.highlight_background_colour})
    text += u"," + NameOfAMyColourArrayColour(colour);
  ini.WriteString(section, key, text);
}

// ---------------------------------------------------------------------------
// Text helpers.

uint8_t FontStyleFromText(std::u16string_view text) {
  uint8_t bits = 0;
  // Substring tests, so the "[]" prefix and '+' joins written by FontStyleToText read back as the
  // same bits.
  if (text.find(u"bold") != std::u16string_view::npos) bits |= 1;
  if (text.find(u"italics") != std::u16string_view::npos) bits |= 2;
  if (text.find(u"underline") != std::u16string_view::npos) bits |= 4;
  if (text.find(u"strikeout") != std::u16string_view::npos) bits |= 8;
  return bits;
}

std::u16string FontStyleToText(uint8_t bits) {
  std::u16string words_part;
  // Strikeout (8) comes before underline (4) in the text: bits 13 give
  // "[]bold+strikeout+underline", and 0 gives "[]".
  const std::pair<uint8_t, std::u16string_view> order[] = {
      {1, u"bold"}, {2, u"italics"}, {8, u"strikeout"}, {4, u"underline"}};
  for (const auto& [bit, word] : order)
    if (bits & bit) {
      if (!words_part.empty()) words_part += u'+';
      words_part += word;
    }
  return u"[]" + words_part;
}

int ColourStyleFromName(std::u16string_view text) {
  for (size_t i = 0; i < words::kColourStyleNames.size(); ++i)
    if (words::kColourStyleNames[i] == text) return static_cast<int>(i);
  return words::kDefaultColourStyle;
}

bool ColourOfAMyColourArrayName(std::u16string_view name, int32_t& colour) {
  const std::u16string_view t = Trimmed(name);
  // The hex form needs exactly '#' plus six hex digits; any other character fails the whole name.
  if (t.size() == 7 && t.front() == u'#') {
    uint32_t rgb = 0;
    for (char16_t c : t.substr(1)) {
      int digit = -1;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      if (digit < 0) return false;
      rgb = rgb * 16 + static_cast<uint32_t>(digit);
    }
    // The value is held with red in the low byte: "#FF8000" gives 0x0080FF.
    colour = static_cast<int32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    return true;
  }
  // Any other text is looked up by name; a negative result means unknown and leaves `colour`
  // untouched.
  const int32_t web = rt::NameToWebColour(t);
  if (web < 0) return false;
  colour = web;
  return true;
}

std::u16string NameOfAMyColourArrayColour(int32_t colour) {
  const uint32_t c = static_cast<uint32_t>(colour);
  char buffer[8];
  // The inverse of the hex parse: 0x0080FF prints "#FF8000". Each part is masked to one byte so
  // the text fits the eight-byte buffer, and the top byte is dropped.
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  return platform::FromUtf8(buffer);
}

std::u16string PairToText(int32_t pair, char16_t separator) {
  // PairFirst and PairSecond give the two halves, with the separator between them: 3 and -5 with
  // ',' give "3,-5".
  return platform::FromUtf8(std::to_string(PairFirst(pair))) + separator +
         platform::FromUtf8(std::to_string(PairSecond(pair)));
}

TPairResult TextToPair(std::u16string_view text, char16_t separator) {
  TPairResult result;
  // The separator is searched from the second character, so a leading minus belongs to the first
  // number: with '-' as separator, "-3-5" gives -3 and 5.
  const size_t p = text.size() > 1 ? text.find(separator, 1) : std::u16string_view::npos;
  const bool ok = p != std::u16string_view::npos && Int16FromText(text.substr(0, p), result.first) &&
                  Int16FromText(text.substr(p + 1), result.second);
  // On any failure, an error dialog names the text and separator, and the function returns before
  // `ok` is set; `first` may already hold a parsed value.
  if (!ok) {
    platform::ShowDialog(platform::DialogKind::Error,
                         rt::FormatText(kTwoNumbersAndSeparator, {text, std::u16string(1, separator)}));
    return result;
  }
  result.ok = true;
  return result;
}

int32_t NameAndNumberFromText(std::u16string_view text, std::u16string& caption) {
  caption.clear();
  const size_t p = text.find(u'(');
  const size_t q = text.find(u')');
  // Needs '(' before ')': "Name (12)" gives caption "Name" and 12; otherwise the caption is empty
  // and the result is 0.
  if (p == std::u16string_view::npos || q == std::u16string_view::npos || p >= q) return 0;
  caption = std::u16string(Trimmed(text.substr(0, p)));
  int32_t number = 0;
  // Text between the parentheses that is not a number gives 0, but the caption is kept.
  if (!platform::IniFile::ParseInteger(text.substr(p + 1, q - p - 1), number)) number = 0;
  return number;
}

std::u16string UserFolderWithDelimiter() {
  return WithDelimiter(platform::U16FromPtr(GetUserReadWriteFolder()));
}

std::u16string CustomisedDeadkeysFilename() {
  return UserFolderWithDelimiter() + std::u16string(words::kCustomisedDeadkeysFile);
}

std::u16string ConvertedUserFolderInFilename(std::u16string_view folder, std::u16string_view name,
                                             bool to_placeholder) {
  const std::u16string_view placeholder = words::kUserFolderPlaceholder;
  if (!to_placeholder) {
    // Without a user folder the placeholder stays, and the path is refused later.
    if (folder.empty() || name.substr(0, placeholder.size()) != placeholder) return std::u16string(name);
    std::u16string_view rest = name.substr(placeholder.size());
    std::u16string base(folder);
    // One of the two slashes at the join is dropped: folder "/home/u/" and the placeholder plus
    // "/x" give "/home/u/x".
    if (!base.empty() && base.back() == u'/' && !rest.empty() && rest.front() == u'/') rest.remove_prefix(1);
    return base + std::u16string(rest);
  }
  // Trailing slashes are stripped from the folder, keeping a lone "/".
  std::u16string_view base = folder;
  while (base.size() > 1 && base.back() == u'/') base.remove_suffix(1);
  if (base.empty() || name.substr(0, base.size()) != base) return std::u16string(name);
  const std::u16string_view rest = name.substr(base.size());
  // The match must end at a folder boundary: with folder "/home/u", "/home/u/x" becomes the
  // placeholder plus "/x", but "/home/u2/x" is left unchanged.
  if (!rest.empty() && rest.front() != u'/') return std::u16string(name);
  return std::u16string(placeholder) + std::u16string(rest);
}

std::u16string ConvertedFilenameFromUserDirFName(std::u16string_view folder, std::u16string_view name) {
  return ConvertedUserFolderInFilename(folder, name, false);
}

bool IsAbsolutePath(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

// ---------------------------------------------------------------------------
// Folders.

bool ForceFolder(std::u16string_view path) {
  // Empty and relative paths are refused, relative ones with a log line; otherwise every missing
  // level is made.
  if (path.empty()) return false;
  if (!IsAbsolutePath(path)) {
    Log(rt::FormatText(kRelativePathRefused, {path}));
    return false;
  }
  return platform::ForceDirectories(platform::ToUtf8(path));
}

bool CheckedFolder(std::u16string& folder, bool reading) {
  // Reading expands the placeholder and writing puts it in; the caller's string gets the converted
  // form either way.
  folder = ConvertedUserFolderInFilename(UserFolderWithDelimiter(), Trimmed(folder), !reading);
  if (folder.empty()) return false;
  if (reading) {
    // When reading, the folder is made if missing and must exist afterwards.
    const bool ok = ForceFolder(folder) && platform::DirectoryExists(platform::ToUtf8(folder));
    if (!ok) Log(rt::FormatText(kFolderNotFoundLog, {folder}));
    return ok;
  }
  // When writing, a path that now holds the placeholder is accepted without touching the disk; any
  // other path is made first.
  if (folder.find(words::kUserFolderPlaceholder) == std::u16string::npos && !ForceFolder(folder))
    return false;
  return true;
}

bool CheckedFileFolder(std::u16string& name) {
  name = std::u16string(Trimmed(name));
  if (name.empty()) return false;
  name = ConvertedFilenameFromUserDirFName(UserFolderWithDelimiter(), name);
  // An unexpanded placeholder, left when no user folder is set, is accepted without making
  // anything.
  if (name.find(words::kUserFolderPlaceholder) != std::u16string::npos) return true;
  return ForceFolder(ParentFolder(name));
}

// ---------------------------------------------------------------------------
// Tool-section keys.

std::u16string ToolSection(int tool) { return Upper(rt::Tool_Name(tool)); }

void ReadWriteToolListOptions(IniFile& ini, int tool, bool reading, TToolListOptions& options) {
  const uint8_t t = static_cast<uint8_t>(tool);
  // Current store values are fetched first, so the bits this function does not read are kept in
  // `options`.
  options.stop = GetStopListSettings(t);
  GetMatchListSettings(t, &options.match);
  options.lemma = GetLemmaListSettings(t);
  const std::u16string section = ToolSection(tool);
  auto stop_byte = [&](int i) -> uint8_t {
    return static_cast<uint8_t>(static_cast<uint32_t>(options.stop) >> (8 * i));
  };
  if (reading) {
    // The stop-list case flag lives in the top byte of `stop`; the lower 24 bits are kept.
    const uint32_t case_sensitive = ReadIniYesNo(ini, section, u"stoplist is case sensitive", false) ? 1 : 0;
    options.stop =
        static_cast<int32_t>((static_cast<uint32_t>(options.stop) & 0x00FFFFFFu) | (case_sensitive << 24));
    options.match.rest[103] = ReadIniYesNo(ini, section, u"matchlist is case sensitive", false) ? 1 : 0;
    const uint16_t lemma_case = ReadIniYesNo(ini, section, u"lemmalist is case sensitive", false) ? 1 : 0;
    // Only the low byte of the integer is kept, with 2 when the key is missing; the case flag goes
    // in bit 8, so processing 3 with case sensitivity gives 0x0103.
    const uint16_t processing =
        static_cast<uint8_t>(ReadIniInteger(ini, section, u"lemmalist processing", 2) & 0xFF);
    options.lemma = static_cast<uint16_t>(processing | (lemma_case << 8));
    // Reading fills `options` only; ApplyToolListOptions puts them into the store.
    return;
  }
  // Each key is written only when it differs from its reading default: the stop flag when `stop`
  // exceeds 16,777,215 (0xFFFFFF), the match flag when set, processing when not 2, and the lemma
  // flag when `lemma` exceeds 255.
  if (options.stop > 16777215) WriteIniYesNo(ini, stop_byte(3) != 0, section, u"stoplist is case sensitive");
  if (options.match.rest[103] != 0) WriteIniYesNo(ini, true, section, u"matchlist is case sensitive");
  if ((options.lemma & 0xFF) != 2)
    WriteIniInteger(ini, section, u"lemmalist processing", options.lemma & 0xFF);
  if (options.lemma > 255)
    WriteIniYesNo(ini, (options.lemma >> 8) != 0, section, u"lemmalist is case sensitive");
}

void ApplyToolListOptions(int tool, const TToolListOptions& options) {
  const uint8_t t = static_cast<uint8_t>(tool);
  SetStopListSettings(t, options.stop);
  SetMatchListSettings(t, &options.match);
  SetLemmaListSettings(t, options.lemma);
}

void ReadWriteDefaultColumnsVisible(IniFile& ini, int list_type, bool reading,
                                    const rt::TGridHeaderList& headings) {
  // List type 1 maps to tool 2, 10 to tool 1, and any other to tool 0.
  const int tool = list_type == 1 ? 2 : list_type == 10 ? 1 : 0;
  const std::u16string section = ToolSection(tool);
  // Columns 2 up to 20 are covered, none beyond the last heading; fewer than three headings give
  // no keys.
  const int n = std::min(20, headings.Count() - 1);
  for (int c = 2; c <= n; ++c) {
    const std::u16string key = u"show " + headings.GetDatum(c).caption + u" column";
    if (reading) {
      SetDefaultColumnVisible(static_cast<uint8_t>(list_type), c,
                              ReadIniYesNo(ini, section, key, true) ? 1 : 0);
    } else {
      const uint8_t visible = GetDefaultColumnVisible(static_cast<uint8_t>(list_type), c);
      // Only a value other than 1 is written: yes when non-zero, no for zero.
      if (visible != 1) WriteIniYesNo(ini, visible != 0, section, key);
    }
  }
}

void ReadWriteDefaultConcordanceDisplay(IniFile& ini, keelbox::TConcSettingsRec32& rec, bool reading) {
  const std::u16string section = ToolSection(1);
  constexpr std::u16string_view key = u"default concordance display";
  if (reading) {
    // Items are lower-cased and matched against both name lists; unknown items are ignored.
    for (const std::u16string& item : CommaSeparated(ini.ReadString(section, key, u""))) {
      const std::u16string lower = Lower(item);
      for (size_t b = 0; b < words::kConcordanceDisplayNames.size(); ++b)
        if (lower == words::kConcordanceDisplayNames[b]) {
          // Bits are only set, never cleared, so options already in `rec` stay on after reading.
          rec.DisplayOptions |= static_cast<uint8_t>(1u << b);
          break;
        }
      for (size_t b = 0; b < words::kConcordanceHideNames.size(); ++b)
        if (lower == words::kConcordanceHideNames[b]) {
          rec.HideOptions |= static_cast<uint8_t>(1u << b);
          break;
        }
    }
    return;
  }
  std::u16string text;
  // Each set bit adds its name, display names before hide names; bits beyond a list's length add
  // nothing.
  auto add = [&](uint8_t bits, const auto& names) {
    for (size_t b = 0; b < names.size(); ++b)
      if (bits & (1u << b)) {
        if (!text.empty()) text += u',';
        text += names[b];
      }
  };
  add(rec.DisplayOptions, words::kConcordanceDisplayNames);
  add(rec.HideOptions, words::kConcordanceHideNames);
  if (!text.empty()) ini.WriteString(section, key, text);
}

void ReadWriteToolFolders(IniFile& ini, bool reading) {
  for (int tool = 0; tool <= 13; ++tool) {
    // Tools 0 to 13 are handled, except 6, 10 and 11.
    if (tool == 6 || tool == 10 || tool == 11) continue;
    const std::u16string name = rt::Tool_Name(tool);
    // The default is the placeholder, a slash and the tool's name.
    const std::u16string def = std::u16string(words::kUserFolderPlaceholder) + u"/" + name;
    if (reading) {
      std::u16string folder = ReadIniFolderName(ini, u"FOLDERS", name, def);
      // A folder that cannot be made or found keeps the store's current folder.
      if (CheckedFolder(folder, true)) SetDefaultFolder(static_cast<uint8_t>(tool), folder.c_str());
    } else {
      std::u16string folder = platform::U16FromPtr(GetDefaultFolder(static_cast<uint8_t>(tool)));
      // Puts the placeholder into the stored folder; the result is not checked, and the converted
      // text is used below.
      CheckedFolder(folder, false);
      // Written only when it differs from the default, with or without a trailing slash.
      if (folder != def && folder != def + u"/") WriteIniFolderName(ini, folder, u"FOLDERS", name);
    }
  }
}

}  // namespace cv
