/*
 * Loads the settings file into the settings store; writing the file is refused.
 * ReadOrWriteIniSettings makes the file's folder the user read-write folder and decides whether
 * this is a network copy. It has IniReader take copies of the store's records before the file is
 * loaded, then runs the section readers in a fixed order. Each reader writes file values into its
 * record copies at byte offsets and hands whole records back to the store. FinalStores runs last:
 * it stores the keyword and text records and then replays the field setters that write inside them
 * (Again), so those records do not undo the field values. The grid-heading copies in
 * TIniFileUnitState, when present, take the place of freshly built standard headings.
 */
#include "engine/api/inifile_u.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/api/ini_relocation.h"
#include "engine/api/ini_typed_values.h"
#include "engine/api/menu_utils.h"
#include "engine/api/standard_headings.h"
#include "platform/char_types.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/settings_words.h"
#include "runtime/statistics.h"
#include "runtime/string_stream.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"
#include "settings_store/menus.h"
#include "settings_store/shortcut_text.h"

namespace cv {
namespace {

namespace words = rt::words;
using platform::FromUtf8;
using platform::ToUtf8;

// The default for the "max." keys: the largest int32.
constexpr int32_t kMaxInt = 2147483647;
// Filled into the delete question with the index file name in place of %s.
constexpr std::u16string_view kWronglyCreatedFolder =
    u"the empty folder %s wrongly created by an earlier version of Corvantis";

using rt::Log;

// Writes typed values into a record copy at byte offsets (little-endian, as
// the records are laid out in the block).
template <class Record>
class RecordCopy {
 public:
  // Value-initialised, then filled by the matching Get call, so any field the file does not set
  // keeps the store's value when the record is stored back.
  Record rec{};
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(&rec); }
  void U8(size_t at, uint8_t v) { Put(at, &v, 1); }
  void Bool(size_t at, bool v) { U8(at, v ? 1 : 0); }
  // Keeps only the low 16 bits, e.g. 70000 (0x11170) is stored as 0x1170 = 4464.
  void I16(size_t at, int32_t v) {
    const uint16_t low = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF);
    Put(at, &low, 2);
  }
  void I32(size_t at, int32_t v) { Put(at, &v, 4); }
  // The double is narrowed to a 4-byte float.
  void F32(size_t at, double v) {
    const float f = static_cast<float>(v);
    Put(at, &f, 4);
  }
  // A text field of `capacity` UTF-16 units: zero-filled, at most
  // capacity - 1 units.
  void Text(size_t at, size_t capacity, std::u16string_view text) {
    // A field that would reach past the record is skipped whole, so its old text stays.
    if (at + 2 * capacity > sizeof(Record)) return;
    std::memset(bytes() + at, 0, 2 * capacity);
    // At most capacity - 1 units are copied over the zeroed field, so a terminating zero always
    // remains: capacity 11 and a 15-unit text keep the first 10 units.
    Put(at, text.data(), 2 * std::min(text.size(), capacity - 1));
  }

 private:
  // A write past the end of the record is dropped without notice.
  void Put(size_t at, const void* v, size_t n) {
    if (at + n <= sizeof(Record)) std::memcpy(bytes() + at, v, n);
  }
};

// Removes every double quote, not only surrounding ones: "\"/srv/cv\"" becomes /srv/cv.
std::u16string DoubleQuotesRemoved(std::u16string text) {
  text.erase(std::remove(text.begin(), text.end(), u'"'), text.end());
  return text;
}

// Keeps the trailing slash: "/a/b/c.ini" gives "/a/b/"; a path without a slash gives an empty
// folder.
std::u16string FolderOf(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

// Removes any number of trailing slashes but leaves a lone "/": "/a/b//" gives "/a/b".
std::u16string WithoutDelimiter(std::u16string folder) {
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  return folder;
}

int32_t Clamped(int32_t v, int32_t low, int32_t high) { return std::clamp(v, low, high); }

// An unknown name gives 1, which is also the index of the default name the caller passes.
uint8_t StringToWordListTagDisplay(std::u16string_view text) {
  for (size_t i = 0; i < words::kTagVisibilityNames.size(); ++i)
    if (words::kTagVisibilityNames[i] == text) return static_cast<uint8_t>(i);
  return 1;
}

// "<*>": the text before the star opens a tag to ignore, the text after it
// closes one. False for a text without a star.
bool StringToIgnoreTag(std::u16string_view text, keelbox::TIgnoreTagsRec& rec) {
  const size_t star = text.find(u'*');
  if (star == std::u16string_view::npos) return false;
  // The record is zeroed first, so shorter tag texts end in zeros; each side keeps at most
  // kIgnoreTagTextLen - 1 units.
  std::memset(&rec, 0, sizeof rec);
  const std::u16string_view open = text.substr(0, star), close = text.substr(star + 1);
  std::memcpy(rec.opening, open.data(), 2 * std::min(open.size(), keelbox::kIgnoreTagTextLen - 1));
  std::memcpy(rec.closing, close.data(), 2 * std::min(close.size(), keelbox::kIgnoreTagTextLen - 1));
  return true;
}

// Marker texts may spell line breaks and tabs as \r, \n and \t; "\\" is a
// backslash.
std::u16string EncodedCRLFTAB(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end, or one before any other character, is copied as it stands:
    // "a\x" stays "a\x", while "a\tb" gets a real tab.
    if (text[i] == u'\\' && i + 1 < text.size()) {
      const char16_t next = text[i + 1];
      const char16_t mapped = next == u'r'    ? u'\r'
                              : next == u'n'  ? u'\n'
                              : next == u't'  ? u'\t'
                              : next == u'\\' ? u'\\'
                                              : 0;
      if (mapped) {
        out += mapped;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The reader's work for one call: the record copies and the values to store
// again after the whole-record stores.
class IniReader {
 public:
  // Holds references only; the file and the options must outlive the reader.
  IniReader(platform::IniFile& ini, const TIniReadOptions& options, bool network)
      : ini_(ini), options_(options), network_(network) {}

  // Must run before any section reader, because every RecordCopy starts from what is stored here;
  // the keyword settings are those of the current tool.
  void TakeCopies() {
    GetStartupOptions(&startup_.rec);
    GetMediaMarkers(&media_.rec);
    GetTextSettings(&text_.rec);
    GetKeywordsSettings(rt::current_tool_var(), &kw_.rec);
    GetKeywordsDatabaseSettings(&kdb_.rec);
    GetConcgramSettings(&concgram_.rec);
    GetConcgramMutualChecks(&mutual_.rec);
    GetCollocateScriptSettings(&script_.rec);
    GetCharGramSettings(&chargram_.rec);
    GetPrinterPrefs(&printer_.rec);
    GetConcSaveRec(&conc_.rec);
    GetWordlistIndexSettings(&index_.rec);
    GetWordlistSettings(&wordlist_.rec);
    GetTimeLineSettings(&timeline_.rec);
  }

  // In network mode, the instructions folder comes from NETWORK (a relative one falls back to the
  // program folder) and help access is set to mode 1.
  void Network(std::u16string& path) {
    Log(network_ ? u"network drive" : u"local installation");
    if (network_) {
      const std::u16string program_folder = FromUtf8(platform::ProgramFolder()) + u"/";
      std::u16string instructions = ReadIniString(ini_, u"NETWORK", u"instructions folder", program_folder);
      if (!IsAbsolutePath(instructions)) {
        Log(u"instructions folder refused: not an absolute path: " + instructions);
        instructions = program_folder;
      }
      SetInstructionsFolder(instructions.c_str());
      SetCVHelpAccessMode(1);
    }
    // Quotes are removed before the absolute-path check, so a quoted absolute path is accepted.
    std::u16string folder =
        DoubleQuotesRemoved(ReadIniString(ini_, u"NETWORK", u"network-read/write folder", u""));
    if (!folder.empty() && !IsAbsolutePath(folder)) {
      Log(u"network-read/write folder refused: not an absolute path: " + folder);
      folder.clear();
    }
    // In network mode with no usable folder, the suite's documents folder is used; its existence
    // is only logged.
    if (folder.empty() && network_) {
      Log(u"nothing specified as default user folder");
      folder = FromUtf8(platform::SuiteDocumentsFolder());
      Log(u"My Docs corvan8 folder = " + folder + u", and that folder ");
      Log(platform::DirectoryExists(ToUtf8(folder)) ? u"EXISTS" : u"DOESN'T EXIST");
    }
    // Paths are compared exactly: folders that differ in case are different here.
    if (!folder.empty() && WithoutDelimiter(folder) != WithoutDelimiter(FolderOf(path)))
      RelocateIniFile(ini_, path, folder, CodePage());
  }

  // Reads GENERAL and stores the startup record once all five of its switches are set.
  void General() {
    constexpr std::u16string_view s = u"GENERAL";
    const bool never_warn = ReadIniYesNo(ini_, s, u"never warn about slow network read", false);
    // The state is optional; without it the switch is read and then dropped.
    if (options_.state) options_.state->never_warn_about_slow_network_read = never_warn;

    const std::u16string updates = ReadIniString(ini_, s, u"check for updates", words::kWeekly);
    uint8_t frequency = 0;
    // A network copy always gets 3; otherwise kNever gives 3, kWeekly 1, kMonthly 2, and any other
    // text 0.
    if (network_ || updates == words::kNever)
      frequency = 3;
    else if (updates == words::kWeekly)
      frequency = 1;
    else if (updates == words::kMonthly)
      frequency = 2;
    SetUpdateCheckFrequency(frequency);

    // Only "CHM" and "URL" change the help mode; any other value keeps the mode set so far,
    // including the one Network set.
    const std::u16string help = network_ ? ReadIniString(ini_, u"NETWORK", u"help access", u"URL")
                                         : ReadIniString(ini_, s, u"help access", u"CHM");
    if (help == u"CHM") SetCVHelpAccessMode(0);
    if (help == u"URL") SetCVHelpAccessMode(1);

    startup_.Bool(0, ReadIniYesNo(ini_, s, u"remember screen position", true));
    startup_.Bool(1, ReadIniYesNo(ini_, s, u"restore last file", false));
    startup_.Bool(2, ReadIniYesNo(ini_, s, u"show help automatically", false));
    const bool toolbar = ReadIniYesNo(ini_, s, u"show toolbar", false);
    startup_.Bool(3, toolbar);
    SetMenuItemChecked(81, toolbar);
    const bool statusbar = ReadIniYesNo(ini_, s, u"show statusbar", true);
    startup_.Bool(4, statusbar);
    SetMenuItemChecked(80, statusbar);
    SetStartupOptions(&startup_.rec);

    const int32_t percentages = ReadIniInteger(ini_, s, u"show percentages in columns", 0);
    // Only 2..4 are taken, each checking its own menu item (2 gives 105, 4 gives 103); any other
    // value changes nothing.
    if (percentages >= 2 && percentages <= 4) {
      SetMenuItemChecked(107 - percentages, true);
      SetDisplayWordsPerMillion(static_cast<uint8_t>(percentages));
    }
    SetRememberSortRow(ReadIniYesNo(ini_, s, u"remember sort row", true));
    const int32_t format = ReadIniInteger(ini_, s, u"open or save format", 0);
    // Formats outside 0..6 leave the stored option as it is.
    if (format >= 0 && format <= 6) SetOpenAndSaveDialogOption(static_cast<uint8_t>(format));
  }

  // All char-gram fields go into one copy, which is stored once at the end.
  void CharGrams() {
    const std::u16string s = ToolSection(3);
    auto& c = chargram_;
    c.Bool(36, ReadIniYesNo(ini_, s, u"omit chargrams with few contexts", true));
    c.I32(28, ReadIniInteger(ini_, s, u"min. freq.", 2));
    c.I32(32, ReadIniInteger(ini_, s, u"max. freq.", kMaxInt));
    c.I32(20, ReadIniInteger(ini_, s, u"min. texts", 1));
    c.I32(24, ReadIniInteger(ini_, s, u"max. texts", kMaxInt));
    c.I32(12, ReadIniInteger(ini_, s, u"min. characters", 3));
    c.I32(16, ReadIniInteger(ini_, s, u"max. characters", 3));
    c.I32(4, ReadIniInteger(ini_, s, u"min. context occurrences", 3));
    c.I32(8, ReadIniInteger(ini_, s, u"max. context words", 20));
    c.I32(52, ReadIniInteger(ini_, s, u"min. pattern frequency", 2));
    c.Bool(0, ReadIniYesNo(ini_, s, u"word-initial", true));
    c.Bool(1, ReadIniYesNo(ini_, s, u"word-medial", true));
    c.Bool(2, ReadIniYesNo(ini_, s, u"word-final", true));
    c.Bool(44, ReadIniYesNo(ini_, s, u"include punctuation", false));
    c.Bool(46, ReadIniYesNo(ini_, s, u"include digits", false));
    c.Bool(45, ReadIniYesNo(ini_, s, u"ignore word-positions", false));
    SetCharGramSettings(&c.rec);
  }

  void ConcGram() {
    constexpr std::u16string_view s = u"CVCONCGRAM";
    concgram_.Bool(0, ReadIniYesNo(ini_, s, u"show concgrams as tree", true));
    concgram_.Bool(1, ReadIniYesNo(ini_, s, u"always show concgrams by frequency", true));
    // Only the first character of the separator is kept; an empty value leaves the stored
    // separator.
    const std::u16string separator = ReadIniString(ini_, s, u"clipboard separator", u"\t");
    if (!separator.empty()) concgram_.I16(8, separator.front());
    SetConcgramSettings(&concgram_.rec);

    const std::u16string procedures =
        ReadIniString(ini_, s, u"concgram procedures and thresholds",
                      rt::RelationshipAsString(rt::rsMutualInformation) + u",3.0");
    // Items come in name,threshold pairs and a final odd item is ignored. A pair with an empty
    // threshold is skipped. A threshold that does not parse reuses the last one that did (0 at
    // first). Relation r sets a flag byte at 4 + 8r and a float at 8 + 8r, so r = 2 uses bytes 20
    // and 24. Unknown names and unlisted relations leave their bytes as they are.
    const std::vector<std::u16string> items = CommaSeparated(procedures);
    double threshold = 0;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      if (items[i + 1].empty()) continue;
      for (int32_t r = 0; r < rt::kRelationshipKinds; ++r) {
        if (items[i] != rt::RelationshipAsString(r)) continue;
        double parsed = 0;
        if (platform::IniFile::ParseFloat(items[i + 1], parsed)) threshold = parsed;
        mutual_.U8(4 + 8 * r, 1);
        mutual_.F32(8 + 8 * r, threshold);
        break;
      }
    }
    mutual_.Bool(2, ReadIniYesNo(ini_, s, u"process all words in concgram", false));
    SetConcgramMutualChecks(&mutual_.rec);
  }

  void MediaFiles() {
    constexpr std::u16string_view s = u"MEDIA FILES";
    auto& m = media_;
// Offsets come from the record's own layout; each Text capacity is in UTF-16 units.
#define MM_AT(field) offsetof(keelbox::TMediaMarkers, field)
    m.F32(MM_AT(grow_shrink_by), ReadIniFloat(ini_, s, u"media files grow/shrink by", 1.5));
    m.I32(MM_AT(default_duration), ReadIniInteger(ini_, s, u"media default duration", 10));
    m.Text(MM_AT(start_of_filename_marker), 31, ReadIniString(ini_, s, u"marker of start of filename", u""));
    m.Text(MM_AT(lookup_table_file), 261,
           ReadIniFolderName(ini_, s, u"media file containing lookup table", u""));
    // CheckedFolder trims and converts the folder in place; its result is not used, so the string
    // it leaves is stored either way.
    std::u16string folder = ReadIniFolderName(
        ini_, s, u"media folder", UserFolderWithDelimiter() + std::u16string(words::kDownloadsFolderName));
    CheckedFolder(folder, true);
    SetDownloadMediaFolder(folder.c_str());
    m.Text(MM_AT(media_folder), 261, folder);
    m.U8(MM_AT(filename_location_method),
         static_cast<uint8_t>(ReadIniInteger(ini_, s, u"media filename location method", 1)));
    m.Text(MM_AT(duration_marker), 11, ReadIniString(ini_, s, u"marker of duration", u""));
    m.Text(MM_AT(start_playing_marker), 11, ReadIniString(ini_, s, u"marker of where to start playing", u""));
    const std::vector<std::u16string> extensions =
        CommaSeparated(ReadIniString(ini_, s, u"media filename extensions", u".mp3,.wav,.mp4"));
    // At most six extensions are taken and a leading "*" is dropped ("*.mp3" gives ".mp3"); slots
    // beyond the given items keep their stored text.
    for (size_t i = 0; i < extensions.size() && i < 6; ++i) {
      std::u16string_view ext = extensions[i];
      if (!ext.empty() && ext.front() == u'*') ext.remove_prefix(1);
      m.Text(MM_AT(extensions) + sizeof m.rec.extensions[0] * i, 11, Trimmed(ext));
    }
#undef MM_AT
    SetMediaMarkers(&m.rec);
  }

  void Printing() {
    constexpr std::u16string_view s = u"PRINTING";
    auto& p = printer_;
    p.Bool(326, ReadIniYesNo(ini_, s, u"monochrome", false));
    p.U8(344, static_cast<uint8_t>(ReadIniInteger(ini_, s, u"print orientation", 0)));
    // The default units are 1 under the US English locale and 0 elsewhere.
    const uint8_t measurements = platform::SystemDefaultLCID() == platform::kLcidEnglishUS ? 1 : 0;
    p.U8(345, static_cast<uint8_t>(ReadIniInteger(ini_, s, u"print units", measurements & 0x7F)));
    const char16_t* sides[] = {u"L", u"R", u"T", u"B"};
    // Margins L, R, T and B go to floats at 328, 332, 336 and 340.
    for (size_t i = 0; i < 4; ++i)
      p.F32(328 + 4 * i, ReadIniFloat(ini_, s, rt::FormatText(u"print margin %s", {sides[i]}), 1.0));
    // Header and footer hold 81 units each; the footer starts 162 bytes (81 units) after the
    // header.
    p.Text(0, 81, ReadIniString(ini_, s, u"print header", u""));
    p.Text(162, 81, ReadIniString(ini_, s, u"print footer", u""));
    SetPrinterPrefs(&p.rec);
  }

  void Colours() {
    constexpr std::u16string_view s = u"COLOURS";
    // The colour style is chosen and reset to its default colours first, so every colour read
    // below overrides those defaults.
    const int style = ColourStyleFromName(ReadIniString(
        ini_, s, u"general colour style", words::kColourStyleNames[words::kDefaultColourStyle]));
    SetCurrentTMSStyle(static_cast<uint8_t>(style));
    ResetToDefaultColours(static_cast<uint8_t>(style));

    keelbox::TRulerPlotWordCloudColoursRec ruler{};
    GetRulerPlotWordCloudFeatures(&ruler);
    // Ruler divisions are never fewer than 2.
    ruler.ruler_segments = std::max(2, ReadIniInteger(ini_, s, u"ruler divisions", 8));
    // The record is handled as int32 slots by index; slots not listed here, and names that do not
    // parse, keep their values.
    int32_t* slots = reinterpret_cast<int32_t*>(&ruler);
    const std::pair<size_t, const char16_t*> ruler_keys[] = {
        {0, u"plot marks"},       {2, u"ruler marks"},      {3, u"margins"},
        {4, u"wordcloud shapes"}, {5, u"wordcloud window"}, {6, u"matched"},
        {7, u"joined"},           {8, u"marked head"},      {9, u"marked member"}};
    for (const auto& [slot, key] : ruler_keys) {
      int32_t colour = 0;
      const std::u16string text = ReadIniString(ini_, s, key, u"");
      if (!text.empty() && ColourOfAMyColourArrayName(text, colour)) slots[slot] = colour;
    }

    // Each percentage range is read whenever the file gives it.
    int32_t percent[4] = {};
    GetPercentColourRanges(percent);
    const char16_t* percent_keys[] = {u"percentages 0-33", u"percentages 34-67", u"percentages 68-85",
                                      u"percentages 86-100"};
    for (size_t i = 0; i < 4; ++i) {
      int32_t colour = 0;
      const std::u16string text = ReadIniString(ini_, s, percent_keys[i], u"");
      if (!text.empty() && ColourOfAMyColourArrayName(text, colour)) percent[i] = colour;
    }
    SetPercentColourRanges(percent);

    const std::u16string shape = ReadIniString(ini_, s, u"word cloud background shape", u"");
    RecordCopy<keelbox::TWordCloudSettings> cloud;
    GetWordCloudSettings(&cloud.rec);
    // A matching shape stores its index plus 1, so the first shape gives 1; no match leaves the
    // byte.
    for (size_t i = 0; i < words::kWordCloudShapes.size(); ++i)
      if (shape == words::kWordCloudShapes[i]) cloud.U8(0, static_cast<uint8_t>(i + 1));
    cloud.Bool(3, ReadIniYesNo(ini_, s, u"word clouds frequency coloured", true));
    cloud.Bool(4, ReadIniYesNo(ini_, s, u"background filled", true));
    SetWordCloudSettings(&cloud.rec);
    SetRulerPlotWordCloudFeatures(&ruler);

    const char16_t* single_keys[] = {u"timeline hits line",
                                     u"timeline hits blob",
                                     u"timeline hits peak blob",
                                     u"timeline per1000",
                                     u"timeline quantity outline",
                                     u"timeline quantity fill",
                                     u"timeline quantity peak fill",
                                     u"timeline year divider",
                                     u"timeline horiz divider",
                                     u"sort_triangle",
                                     u"wont_fit",
                                     u"gradient_start",
                                     u"gradient_end",
                                     u"unused"};
    // The fourteen single colours go by index into the current style.
    for (int c = 0; c < 14; ++c) ReadIniColourIntoStyle(ini_, c, s, single_keys[c]);
    const char16_t* kind_keys[] = {u"normal text",
                                   u"highlighted",
                                   u"tags",
                                   u"search word",
                                   u"main sort word",
                                   u"second sort word",
                                   u"third sort word",
                                   u"context word",
                                   u"deleted",
                                   u"most frequent collocate",
                                   u"viewing texts keywords",
                                   u"viewing texts"};
    // Each kind is fetched from the current style first, so items missing from the file keep that
    // style's typefaces and colours.
    for (int k = 0; k < 12; ++k) {
      keelbox::TWordHandling4ColourRec rec{};
      GetWordHandling4ColourRecAndTypeface(GetCurrentTMSStyle(), static_cast<uint8_t>(k), &rec);
      ReadWriteTypefacesAndColours(ini_, k, rec, true, kind_keys[k], s);
    }
  }

  // The texts folder defaults to the placeholder followed by "/" and the texts word; it is stored
  // only when CheckedFolder succeeds, so a folder that cannot be made leaves the earlier one.
  void Folders() {
    const std::u16string key(words::kTextsWord);
    std::u16string folder =
        ReadIniFolderName(ini_, u"FOLDERS", key, std::u16string(words::kUserFolderPlaceholder) + u"/" + key);
    Log(u"texts folder is " + folder);
    if (CheckedFolder(folder, true)) {
      SetDefaultFolder(5, folder.c_str());
      SetDefaultTextFolder(folder.c_str());
    }
    ReadWriteToolFolders(ini_, true);
  }

  void MarkUp() {
    constexpr std::u16string_view s = u"MARK-UP";
    text_.U8(2712, static_cast<uint8_t>(ReadIniInteger(ini_, s, u"Concordance tag treatment", 0)));
    // The tag search span is never below 10.
    SetIgnoreTagsSpan(std::max(10, ReadIniInteger(ini_, s, u"tag search span", 500)));
    const uint8_t visibility =
        StringToWordListTagDisplay(ReadIniString(ini_, s, u"tag visibility", words::kTagVisibilityNames[1]));
    // These setters write inside the text settings record, which FinalStores stores whole, so each
    // value is stored now and again after that.
    Again([visibility] { SetTagVisibility(visibility); });
    const uint8_t treatment = static_cast<uint8_t>(ReadIniInteger(ini_, s, u"Word list tag treatment", 0));
    Again([treatment] { SetWordListTagTreatment(treatment); });
    SetTagsToExcludeFilename(ReadIniFolderName(ini_, s, u"tags to exclude filename", u"").c_str());
    SetTagsToIncludeFilename(ReadIniFolderName(ini_, s, words::kFileNameWord, u"").c_str());
    // The copy is overwritten and zeroed on success; when there is no star, the stored tags stay
    // as they are and only a log line is written.
    keelbox::TIgnoreTagsRec ignore = text_.rec.ignore_tags;
    const std::u16string ignore_text(Trimmed(ReadIniString(ini_, s, words::kTagsToIgnoreWords, u"<*>")));
    if (StringToIgnoreTag(ignore_text, ignore))
      Again([ignore] { SetIgnoreTags(&ignore); });
    else
      Log(u"tags to ignore refused (no *): " + ignore_text);
    SetTagsToTranslateFilename(ReadIniFolderName(ini_, s, u"tags to translate filename", u"").c_str());
    SetEndOfDocHeader(ReadIniString(ini_, s, u"HTML/XML header end", u"").c_str());
  }

  void TextCharacteristics() {
    constexpr std::u16string_view s = u"TEXT CHARACTERISTICS";
    // Markers 14..21: an even n gives a "start of" key and an odd n an "end of" key, each with its
    // own noun and default at index n - kFirstSegmentMarker.
    for (int n = 14; n <= 21; ++n) {
      const size_t i = static_cast<size_t>(n - words::kFirstSegmentMarker);
      const std::u16string key = rt::FormatText(n % 2 == 0 ? u"start of %s marker" : u"end of %s marker",
                                                {words::kTextSegmentNouns[i]});
      const std::u16string text =
          EncodedCRLFTAB(ReadIniString(ini_, s, key, words::kDefaultTextSegmentMarkers[i]));
      keelbox::TStandardTextMarker marker{};
      // The marker keeps at most kStdMarkerTextLen - 1 units, with zeros after them.
      std::memcpy(marker.text, text.data(), 2 * std::min(text.size(), keelbox::kStdMarkerTextLen - 1));
      Again([n, marker] { SetStandardTextMarkers(static_cast<uint8_t>(n), &marker); });
    }
    const std::u16string specs = ReadIniString(ini_, s, u"default text file specifications", u"*.*");
    // An empty specification leaves the stored one.
    if (!specs.empty()) SetDefaultTextSpecs(specs.c_str());
  }

  // Kinds 0..3 are lemma match, match, stop and relation files, in that order; a missing key
  // stores an empty name.
  void ListFiles(int tool, std::u16string_view s) {
    const char16_t* keys[] = {u"lemma match list file", u"match list file", u"stop list file",
                              u"relation word file"};
    for (uint8_t kind = 0; kind < 4; ++kind)
      SetLemmaMatchStopRelFilename(static_cast<uint8_t>(tool), kind,
                                   ReadIniFolderName(ini_, s, keys[kind], u"").c_str());
  }

  // A pair of 16-bit numbers from "a<sep>b", when the text holds the separator.
  bool Pair(std::u16string_view s, std::u16string_view key, std::u16string_view def, char16_t sep,
            TPairResult& pair) {
    // Returns false without touching `pair` when the separator is absent, so callers keep the
    // defaults they wrote first. When it is present, even a failed conversion is used: "3,x" gives
    // 3 and 0, after the dialog.
    const std::u16string text = ReadIniString(ini_, s, key, def);
    if (text.find(sep) == std::u16string::npos) return false;
    pair = TextToPair(text, sep);
    return true;
  }

  // The list options are read first and applied only after the concordance record is stored.
  void Concordance() {
    const std::u16string s = ToolSection(1);
    auto& c = conc_;
    TToolListOptions lists;
    ReadWriteToolListOptions(ini_, 1, true, lists);
    const uint32_t affects = ReadIniYesNo(ini_, s, u"concord stop list file affects search-words too", false);
    // The low byte of the stop settings becomes the affects switch: with NO, 0x00000201 becomes
    // 0x00000200.
    lists.stop = static_cast<int32_t>((static_cast<uint32_t>(lists.stop) & 0xFFFFFF00u) | affects);
    ListFiles(1, s);
    c.Text(0, keelbox::kConcWordLen, ReadIniString(ini_, s, u"search word", u""));
    c.Text(162, keelbox::kConcWordLen, ReadIniString(ini_, s, u"excluding", u""));
    c.Text(486, keelbox::kConcWordLen, ReadIniString(ini_, s, u"context word", u""));
    c.I32(648, ReadIniInteger(ini_, s, u"max. concordance entries wanted", 2147483646));
    ReadWriteDefaultColumnsVisible(ini_, 10, true, Headings(10));
    ReadWriteDefaultConcordanceDisplay(ini_, c.rec, true);
    SetBaseHeadingsWidth(
        1, static_cast<uint16_t>(ReadIniInteger(ini_, s, u"width (print units) of concordance column", 5)));
    SetConcSaveAsSeparateColumns(ReadIniYesNo(ini_, s, u"concordance column separated in XLSX", false));
    c.Bool(1768, ReadIniYesNo(ini_, s, u"in concordance window show filename with path", false));
    c.Bool(1739, ReadIniYesNo(ini_, s, u"pad search-word with a space left and right", true));
    c.Bool(1733, ReadIniYesNo(ini_, s, u"concordance blanking", false));
    c.U8(1738, static_cast<uint8_t>(ReadIniInteger(ini_, s, u"min. collocate length", 3)));
    c.I16(1742, ReadIniInteger(ini_, s, u"min. collocate frequency", 5));
    const std::u16string five_five = PairToText(MakePair(5, 5), u',');
    // 5,5 is written first, so a value without a comma (e.g. "3") leaves the horizons at 5 and 5.
    c.I16(1704, 5);
    c.I16(1706, 5);
    TPairResult pair;
    if (Pair(s, u"collocate horizons", five_five, u',', pair)) {
      c.I16(1704, pair.first);
      c.I16(1706, pair.second);
    }
    c.Bool(1778, ReadIniYesNo(ini_, s, u"collocates case sensitive", false));
    c.I16(1708, 5);
    c.I16(1710, 5);
    if (Pair(s, u"context horizons", five_five, u',', pair)) {
      c.I16(1708, pair.first);
      c.I16(1710, pair.second);
    }
    SetConc_SW_TXT_Marker(ReadIniString(ini_, s, u"save as text search-word marker", u"").c_str());
    SetConc_Context_W_TXT_Marker(ReadIniString(ini_, s, u"save as text context-word marker", u"").c_str());
    SetConcCharactersForTextOnly(ReadIniInteger(ini_, s, u"concordance save as text characters", 100));
    // Clamped into range, e.g. 200 gives 500 and 5000 gives 3000.
    c.I16(1740, Clamped(ReadIniInteger(ini_, s, u"characters to save", 1000), 500, 3000));
    c.I32(1772, Clamped(ReadIniInteger(ini_, s, u"max. tag gap", 200), 100, 1000));
    c.Bool(1769, ReadIniYesNo(ini_, s, u"ignore punctuation in word clusters", false));
    c.I32(1784, ReadIniInteger(ini_, s, u"avoid hits within X words", -1));
    c.Bool(1780, ReadIniYesNo(ini_, s, u"show collocate zero frequencies", false));
    c.Bool(1770, ReadIniYesNo(ini_, s, u"merge search-words in collocation", false));
    SetFastMinimalProcessing(ReadIniYesNo(ini_, s, u"fast minimal processing", false), 1);
    // The default is empty, so cluster sizes change only when the file gives "a-b".
    if (Pair(s, u"cluster sizes", u"", u'-', pair)) {
      c.I16(1758, pair.first);
      c.I16(1760, pair.second);
    }
    SetConcSaveRec(&c.rec);
    ApplyToolListOptions(1, lists);
  }

  // kw_ and kdb_ are only filled here; FinalStores stores them.
  void KeyWords() {
    const std::u16string s = ToolSection(2);
    TToolListOptions lists;
    ReadWriteToolListOptions(ini_, 2, true, lists);
    ListFiles(2, s);
    kw_.Text(2138, keelbox::kPathLen, ReadIniFolderName(ini_, s, u"reference corpus", u""));
    kw_.I32(1048, ReadIniInteger(ini_, s, u"max. keywords", 500));
    kw_.I16(1044, ReadIniInteger(ini_, s, u"min. keywords frequency", 3));
    kw_.F32(1600, ReadIniFloat(ini_, s, u"min. keywords percent of texts", 5.0));
    kw_.F32(1608, ReadIniFloat(ini_, s, u"min. BIC score", 2.5));
    kw_.F32(1604, ReadIniFloat(ini_, s, u"min. log ratio", 1.5));
    kw_.F32(1040, ReadIniFloat(ini_, s, u"max. p value", 0.1));
    kw_.Bool(1530, ReadIniYesNo(ini_, s, u"use BIC score for plot keyness", true));
    kw_.Bool(1589, ReadIniYesNo(ini_, s, u"full lemma processing", true));
    ReadWriteDefaultColumnsVisible(ini_, 1, true, Headings(1));
    kw_.I32(1064, ReadIniInteger(ini_, s, u"min. keywords link type frequency", 1));
    kw_.I32(1076, ReadIniInteger(ini_, s, u"min. keywords link distance", 0));
    kw_.I32(1080, ReadIniInteger(ini_, s, u"max. keywords link distance", 5));
    kw_.I32(1072, ReadIniInteger(ini_, s, u"min. keywords link strength", 3));
    kw_.I32(1068, ReadIniInteger(ini_, s, u"max. keywords compute link frequency", 2000));
    kw_.I32(1060, ReadIniInteger(ini_, s, u"min. keywords cluster frequency", 2));
    kw_.Bool(1531, ReadIniYesNo(ini_, s, u"text dispersion keyness", false));
    kw_.Bool(1579, ReadIniYesNo(ini_, s, u"exclude negative KWs", false));
    SetBaseHeadingsWidth(
        2, static_cast<uint16_t>(ReadIniInteger(ini_, s, u"width (print units) of keyword column", 2)));
    SetKwSort(static_cast<uint8_t>(ReadIniInteger(ini_, s, u"keyword sort", 8)));
    SetFastMinimalProcessing(ReadIniYesNo(ini_, s, u"fast minimal processing", false), 2);
    ApplyToolListOptions(2, lists);
    kdb_.Bool(18, ReadIniYesNo(ini_, s, u"compute followup scores", true));
    kdb_.I32(32, ReadIniInteger(ini_, s, u"max. database followups", 100));
    kdb_.I32(28, ReadIniInteger(ini_, s, u"min. database clump match percent", 30));
    kdb_.I32(12, ReadIniInteger(ini_, s, u"min. database KWs per text", 5));
    kdb_.I32(4, ReadIniInteger(ini_, s, u"min. database frequency", 1));
    kdb_.I32(8, ReadIniInteger(ini_, s, u"min. associates texts", 5));
  }

  void WordList() {
    const std::u16string s = ToolSection(0);
    SetPrefixFilename(ReadIniFolderName(ini_, s, u"prefixes filename", u"").c_str());
    SetSuffixFilename(ReadIniFolderName(ini_, s, u"suffixes filename", u"").c_str());
    TToolListOptions lists;
    ReadWriteToolListOptions(ini_, 0, true, lists);
    ListFiles(0, s);
    const uint8_t both_ways = static_cast<uint8_t>(ReadIniInteger(ini_, s, u"compare kws both ways", 0));
    // Again is needed because the setter writes inside the text or keyword settings stored at the
    // end.
    Again([both_ways] { SetKeywordsHandleAmount(both_ways); });
    const uint8_t numbers = ReadIniYesNo(ini_, s, u"numbers included in word lists", false);
    Again([numbers] { SetTextSettingsNumbersIncluded(numbers); });
    wordlist_.I16(offsetof(keelbox::TWordlist_settings_rec, min_texts),
                  ReadIniInteger(ini_, s, u"min. texts", 1));
    const int32_t max_texts = ReadIniInteger(ini_, s, u"max. texts", kMaxInt);
    Again([max_texts] { SetTextSettingsMaxTexts(max_texts); });
    wordlist_.U8(offsetof(keelbox::TWordlist_settings_rec, min_length),
                 static_cast<uint8_t>(ReadIniInteger(ini_, s, u"min. word length", 1)));
    wordlist_.U8(offsetof(keelbox::TWordlist_settings_rec, max_length),
                 static_cast<uint8_t>(ReadIniInteger(ini_, s, u"max. word length", 50)));
    wordlist_.U8(offsetof(keelbox::TWordlist_settings_rec, min_freq),
                 static_cast<uint8_t>(ReadIniInteger(ini_, s, u"min. word frequency", 1)));
    wordlist_.I32(offsetof(keelbox::TWordlist_settings_rec, max_freq),
                  ReadIniInteger(ini_, s, u"max. word frequency", 100000000));
    // A divisor later: never 0.
    SetWordListDispersionDivisions(
        static_cast<uint16_t>(Clamped(ReadIniInteger(ini_, s, u"dispersion divisions", 8), 1, 65535)));
    wordlist_.I16(offsetof(keelbox::TWordlist_settings_rec, sttr_basis),
                  ReadIniInteger(ini_, s, u"type/token basis", 1000));
    // Stored here so the later setters see the earlier fields, and again below once the case
    // switch is set.
    SetWordlistSettings(&wordlist_.rec);
    index_.Bool(3268, ReadIniYesNo(ini_, s, u"omit phrase frames", true));
    index_.Bool(3269, ReadIniYesNo(ini_, s, u"include dispersion", false));
    TPairResult pair;
    // The two 16-bit numbers are widened into int32 fields.
    if (Pair(s, u"cluster sizes", u"", u'-', pair)) {
      index_.I32(3244, pair.first);
      index_.I32(3260, pair.second);
    }
    SetWordlistIndexSettings(&index_.rec);
    ReadWriteDefaultColumnsVisible(ini_, 0, true, Headings(0));
    SetCutLowerCaseWordsFromWordlists(ReadIniYesNo(ini_, s, u"store capitalised words only", false));
    wordlist_.Bool(offsetof(keelbox::TWordlist_settings_rec, case_sensitive),
                   ReadIniYesNo(ini_, s, u"case sensitive wordlisting", false));
    SetWordlistSettings(&wordlist_.rec);
    SetBaseHeadingsWidth(
        0, static_cast<uint16_t>(ReadIniInteger(ini_, s, u"width (print units) of word column", 2)));
    SetLemmaHeadWordFreqOnly(ReadIniYesNo(ini_, s, u"show lemma headword frequency only", false));
    SetLemmaOmitHeadWordInWordlist(ReadIniYesNo(ini_, s, u"omit headword from lemma column", false));
    ApplyToolListOptions(0, lists);
  }

  void Splitter() {
    SetSplitterEOTMarker(ReadIniString(ini_, u"SPLITTER", u"end of text marker", u"[EOT]").c_str());
  }

  void IndexFileName() {
    std::u16string name = ReadIniFolderName(
        ini_, u"INDEXING", u"index filename",
        std::u16string(words::kUserFolderPlaceholder) + u"/" + std::u16string(words::kIndexBaseName));
    // An empty name clears last-used file 23 and checks nothing else.
    if (name.empty()) {
      SetLastUsedFile(23, u"");
      return;
    }
    // A name without an extension gets ".tokens": "/x/WL_index" gives "/x/WL_index.tokens".
    if (platform::ExtractFileExt(ToUtf8(name)).empty()) name += u".tokens";
    name = ConvertedFilenameFromUserDirFName(UserFolderWithDelimiter(), name);
    const std::string path = ToUtf8(name);
    auto empty_folder = [&] {
      std::vector<platform::FolderEntry> entries;
      return platform::ListFolder(path, entries) && entries.empty();
    };
    // When logging is on, an empty folder of that name is removed here without asking.
    if (rt::global_keeping_log()) {
      Log(u"index file is " + name);
      if (platform::DirectoryExists(path)) {
        Log(u"- but it's a folder too!");
        if (empty_folder()) {
          Log(u"- EMPTY folder");
          Log(platform::RemoveFolder(path) ? u"- REMOVED" : u"- FAILED TO REMOVE");
        }
      }
    }
    // A folder still in the way is removed only when it is empty, the user agrees and the removal
    // works; otherwise the index name is cleared.
    if (platform::DirectoryExists(path)) {
      const bool removed = empty_folder() &&
                           platform::AskYes(rt::FormatText(
                               rt::msg::kDeleteQuestion, {rt::FormatText(kWronglyCreatedFolder, {name})})) &&
                           platform::RemoveFolder(path);
      if (!removed) {
        SetLastUsedFile(23, u"");
        return;
      }
    }
    // CheckedFileFolder makes the index's folder; on failure the name is cleared.
    SetLastUsedFile(23, CheckedFileFolder(name) ? name.c_str() : u"");
  }

  void Indexing() {
    constexpr std::u16string_view s = u"INDEXING";
    // The byte means "ignore the text statistics": YES to thorough statistics stores 0.
    SetConcSaveRecIgnoreConcTextStats(
        ReadIniYesNo(ini_, s, u"thorough statistics when index-based concordancing", true) ? 0 : 1);
    IndexFileName();
    index_.I32(3248, ReadIniInteger(ini_, s, u"min. texts", 1));
    index_.I32(3292, ReadIniInteger(ini_, s, u"index min. to show", 5));
    index_.Bool(3034, ReadIniYesNo(ini_, s, u"omit if word1 and word2 are the same", true));
    index_.Bool(3035, ReadIniYesNo(ini_, s, u"omit any containing #", true));
    index_.Bool(3037, ReadIniYesNo(ini_, s, u"recompute token count", false));
    index_.I32(3048, ReadIniInteger(ini_, s, u"span", 5));
    index_.I32(3052, ReadIniInteger(ini_, s, u"minimum joint frequency", 5));
    index_.I32(3132, ReadIniInteger(ini_, s, u"minimum word 2 frequency", 5));
    index_.F32(3064, ReadIniFloat(ini_, s, u"minimum mutual info", 3.0));
    // The working percent is never below 1.5.
    index_.F32(3252, std::max(1.5, ReadIniFloat(ini_, s, u"maximum working percent", 1.5)));
    SetWordlistIndexSettings(&index_.rec);
  }

  void MenuShortcuts(std::u16string_view s) {
    // The current shortcuts are reset to defaults only when the file lists some. Each item reads
    // "caption (tag):shortcut"; an item without a colon gets an empty shortcut text.
    const std::vector<std::u16string> items = CommaSeparated(ReadIniString(ini_, s, u"menu shortcuts", u""));
    if (!items.empty()) SetMenuCurrentShortcutsToDefaultValues();
    for (const std::u16string& item : items) {
      const size_t colon = item.find(u':');
      const std::u16string_view before = std::u16string_view(item).substr(0, colon);
      const std::u16string_view after =
          colon == std::u16string::npos ? std::u16string_view() : std::u16string_view(item).substr(colon + 1);
      std::u16string caption;
      const int32_t tag = NameAndNumberFromText(before, caption);
      SetMenuShortcutIfFree(nullptr, tag, caption, keelbox::TextToShortCut(Trimmed(after)));
    }
    // Applying the shortcuts to a menu needs a host form, which the engine never has.
  }

  void Advanced() {
    constexpr std::u16string_view s = u"ADVANCED";
    SetStringLoadingSafetyLimit(ReadIniInteger(ini_, s, u"string loading safety limit", 5000));
    SetUNCNetworkFilesChecking(ReadIniYesNo(ini_, s, u"check network data files exist", false));
    // The global limit is read back from the store rather than taken from the file value.
    rt::set_global_string_safety_limit(GetStringLoadingSafetyLimit());
    RecordCopy<keelbox::TGeneralPlotSettings> plot;
    GetPlotSettings(&plot.rec);
    plot.Bool(1, ReadIniYesNo(ini_, s, u"include plot contexts", true));
    plot.Bool(2, ReadIniYesNo(ini_, s, u"uniform plot", false));
    plot.Bool(0, ReadIniYesNo(ini_, s, u"plot context hover", true));
    plot.I32(16, ReadIniInteger(ini_, s, u"max plot contexts", 5000));
    plot.I32(12, ReadIniInteger(ini_, s, u"plot context length", 100));
    SetPlotSettings(&plot.rec);
    SetAskWhetherToSaveRunConcData(
        ReadIniYesNo(ini_, s, u"prompt to save concordances computed for Tools", false));
    SetPostProcessSaveFilenames(ReadIniYesNo(ini_, s, u"save text file details", false));
    SetAskWhetherToSaveModifiedData(ReadIniYesNo(ini_, s, u"prompt to save", true));
    SetNoPromptAfterSort(ReadIniYesNo(ini_, s, u"no prompt if only resorted", true));
    timeline_.Bool(1, ReadIniYesNo(ini_, s, u"timeline date rounding", true));
    const int32_t delicacy = ReadIniInteger(ini_, s, u"timeline date delicacy", 0);
    // Delicacy outside 0..11 leaves the stored byte.
    if (delicacy >= 0 && delicacy <= 11) timeline_.U8(0, static_cast<uint8_t>(delicacy));
    RecordCopy<keelbox::TProxySettings> proxy;
    GetProxySettings(&proxy.rec);
    proxy.Text(0, keelbox::kPathLen, ReadIniString(ini_, s, u"proxy server", u""));
    // The port is stored as decimal text in a 31-unit field, e.g. 8080 becomes "8080".
    proxy.Text(522, 31, FromUtf8(std::to_string(ReadIniInteger(ini_, s, u"proxy port", 0))));
    SetProxySettings(&proxy.rec);
    // Bits 1, 2 and 4 come from the three conversion switches; the timeline record is stored once
    // both of its Advanced fields are set.
    uint8_t convert = 0;
    if (ReadIniYesNo(ini_, s, u"auto-convert single-byte texts", false)) convert |= 1;
    if (ReadIniYesNo(ini_, s, u"convert into temporary folder", true)) convert |= 2;
    if (ReadIniYesNo(ini_, s, u"auto-convert: confirm each", false)) convert |= 4;
    SetTimeLineSettings(&timeline_.rec);
    SetConvertTextFileOptions(convert);
    // Only an absolute path is kept; the library is loaded later, and only
    // while one of the switches below is on.
    SetUserDLLFileName(ReadIniFolderName(ini_, s, u"User .dll filename", u"").c_str());
    SetUseUserFilter(ReadIniYesNo(ini_, s, u"use it to lemmatise in concordances", false), 1);
    SetUseUserFilter(ReadIniYesNo(ini_, s, u"use it to lemmatise in key words", false), 2);
    SetUseUserFilter(ReadIniYesNo(ini_, s, u"use it to lemmatise in word lists", false), 0);
    // The engine has no host form: only the store's popup flags are touched.
    const std::vector<std::u16string> actions =
        CommaSeparated(ReadIniString(ini_, s, u"right-click actions", u""));
    if (!actions.empty()) MarkPopupMenuTagsInUse(nullptr, &actions);
    MenuShortcuts(s);
    SetHasCustomDeadKeyList(ReadIniYesNo(ini_, s, u"custom deadkey list",
                                         platform::FileExists(ToUtf8(CustomisedDeadkeysFilename()))));
    SetKeyboardChoice(ReadIniInteger(ini_, s, u"force keyboard language", 0));
    const uint8_t precomposed = ReadIniYesNo(ini_, s, u"force precomposed characters", false);
    Again([precomposed] { SetTextSettingsRequirePrecomposedCharacters(precomposed); });
    auto& c = script_;
    c.I32(0, ReadIniInteger(ini_, s, u"collocate script max. word length", 100));
    c.I32(4, ReadIniInteger(ini_, s, u"collocate script min. word length", 1));
    c.I32(8, ReadIniInteger(ini_, s, u"collocate script max. word frequency", kMaxInt));
    c.I32(12, ReadIniInteger(ini_, s, u"collocate script min. word frequency", 10));
    c.I32(16, ReadIniInteger(ini_, s, u"collocate script max. files", kMaxInt));
    c.I32(20, ReadIniInteger(ini_, s, u"collocate script min. files", 1));
    c.I32(32, ReadIniInteger(ini_, s, u"collocate script collocate-list max. total", kMaxInt));
    c.I32(36, ReadIniInteger(ini_, s, u"collocate script collocate-list min. total", 5));
    c.I32(24, ReadIniInteger(ini_, s, u"collocate script max. collocate total column", kMaxInt));
    c.I32(28, ReadIniInteger(ini_, s, u"collocate script min. collocate total column", 1));
    SetCollocateScriptSettings(&c.rec);
  }

  // Must run after every section reader: the whole keyword and text records are stored first, then
  // the Again setters are replayed in the order they were recorded.
  void FinalStores() {
    SetKeywordsDatabaseSettings(&kdb_.rec);
    SetKeywordsSettings(&kw_.rec);
    SetTextSettings(&text_.rec);
    for (const auto& store : again_) store();
  }

 private:
  // A code page of 0 in the options means the system code page.
  uint32_t CodePage() const { return options_.code_page ? options_.code_page : rt::SystemCodePage(); }

  // A value whose field setter writes inside the text or key-word settings:
  // stored now and again after those records are stored whole.
  template <class F>
  void Again(F store) {
    store();
    again_.emplace_back(store);
  }

  // Prefers the state's heading copies; otherwise it builds the standard headings and keeps them
  // in own_headings_, so the returned reference stays valid while the reader lives.
  const rt::TGridHeaderList& Headings(int list_type) {
    if (options_.state) {
      const auto& copy = options_.state->grid_heading_copies[static_cast<size_t>(list_type)];
      if (copy) return *copy;
    }
    own_headings_.push_back(
        std::make_unique<rt::TGridHeaderList>(StandardHeadingsOf(static_cast<uint8_t>(list_type))));
    return *own_headings_.back();
  }

  platform::IniFile& ini_;
  const TIniReadOptions& options_;
  const bool network_;
  std::vector<std::function<void()>> again_;
  std::vector<std::unique_ptr<rt::TGridHeaderList>> own_headings_;

  RecordCopy<keelbox::TStartupOptions> startup_;
  RecordCopy<keelbox::TMediaMarkers> media_;
  RecordCopy<keelbox::TTextsett_rec32> text_;
  RecordCopy<keelbox::TCV_keywords_settings_type32> kw_;
  RecordCopy<keelbox::TKeyWord_Database_settings> kdb_;
  RecordCopy<keelbox::TConcgramSettings> concgram_;
  RecordCopy<keelbox::TConcgramMutualChecks> mutual_;
  RecordCopy<keelbox::TCollocateScriptSettings> script_;
  RecordCopy<keelbox::TCharGramSettings> chargram_;
  RecordCopy<keelbox::TPrinterPrefs> printer_;
  RecordCopy<keelbox::TConcSettingsRec32> conc_;
  RecordCopy<keelbox::TWordlist_index_settings_rec> index_;
  RecordCopy<keelbox::TWordlist_settings_rec> wordlist_;
  RecordCopy<keelbox::TTimelineSettings> timeline_;
};

}  // namespace

// Builds copies for list types 0, 1 and 10, the types ReadWriteDefaultColumnsVisible takes.
void CreateGridHeadingCopies(TIniFileUnitState& state) {
  for (uint8_t list_type : {0, 1, 10})
    state.grid_heading_copies[list_type] =
        std::make_unique<rt::TGridHeaderList>(StandardHeadingsOf(list_type));
}

void FreeGridHeadingCopies(TIniFileUnitState& state) {
  for (uint8_t list_type : {0, 1, 10}) state.grid_heading_copies[list_type].reset();
}

void FinishIniFileUnit(TIniFileUnitState& state) {
  rt::AddToLogFile(u"quit iniFileU, ");
  FreeGridHeadingCopies(state);
}

// A settings folder that cannot be written to counts as a network copy.
bool NetworkCopy(const std::u16string& settings_folder) {
  return !platform::FolderIsWritable(ToUtf8(settings_folder));
}

bool ReadOrWriteIniSettings(const std::u16string& path, bool read) {
  // Works on a copy, since the reader takes the path by reference; the caller's string is left as
  // it is.
  std::u16string copy = path;
  return ReadOrWriteIniSettings(copy, read, TIniReadOptions{});
}

bool ReadOrWriteIniSettings(std::u16string& path, bool read, const TIniReadOptions& options) {
  // Only reading is done; a write request returns false at once.
  if (!read) return false;
  const std::u16string folder = FolderOf(path);
  // The user read-write folder is set before anything else, including the existence check.
  SetUserReadWriteFolder(folder.c_str());
  Log(u"ini_file_name now open & being read is " + path);
  if (!platform::FileExists(ToUtf8(path))) {
    platform::ShowDialog(platform::DialogKind::Error, rt::FormatText(rt::msg::kIniNotFound, {path}));
    return false;
  }
  // A network_copy test given in the options replaces the writability check.
  const bool network = options.network_copy ? options.network_copy(folder) : NetworkCopy(folder);
  platform::IniFile ini;
  IniReader reader(ini, options, network);
  // Copies are taken before loading, but nothing is stored until the section readers run, so a
  // load failure leaves the store unchanged.
  reader.TakeCopies();
  if (!ini.LoadFromFile(ToUtf8(path), options.code_page ? options.code_page : rt::SystemCodePage())) {
    // A file that is there but cannot be read changes nothing.
    platform::ShowDialog(platform::DialogKind::Error, rt::FormatText(rt::msg::kFailedToRead, {path}));
    return false;
  }
  // Network runs first because it may relocate the file before any value is read; FinalStores must
  // come last.
  reader.Network(path);
  reader.General();
  reader.CharGrams();
  reader.ConcGram();
  reader.MediaFiles();
  reader.Printing();
  reader.Colours();
  reader.Folders();
  reader.MarkUp();
  reader.TextCharacteristics();
  reader.Concordance();
  reader.KeyWords();
  reader.WordList();
  reader.Splitter();
  reader.Indexing();
  reader.Advanced();
  reader.FinalStores();
  return true;
}

}  // namespace cv
