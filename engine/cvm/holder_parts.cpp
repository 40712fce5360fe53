/*
 * Implements the parts a holder owns: a notes list with its own stream form (an int32 count, then
 * each line), notes that tally the texts read by format and report timings, settings and display
 * settings copied from the store, status helpers for results-file steps, and the results file's
 * header and blocks. UpdateAllFileHandledInfo counts each text just read from filechanges into
 * AllFilesHandledInfo, and AddTextsHandledNotes later turns that tally into note lines. Each
 * results-file read or write step passes through ReadStep or WriteStep, so a failed status names
 * the part that failed. A whole-file read fills a THolderFileState, which SwapWith then exchanges
 * into the holder.
 */
#include "engine/cvm/holder_parts.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/engine_run_state.h"
#include "runtime/list_bases.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

// These patterns are filled by rt::FormatText in argument order: each %d takes a number and each
// %s takes a string.
constexpr std::u16string_view kNTotalFiles = u"%d total files to process";
constexpr std::u16string_view kNManyX = u"%d %s";
constexpr std::u16string_view kNFilesConvertedTo = u"%d files converted to %s";
constexpr std::u16string_view kNCopiedToX = u"%d copied to %s";
constexpr std::u16string_view kTookMilliseconds = u"took %d milliseconds";
constexpr std::u16string_view kTookX = u"took %s";
constexpr std::u16string_view kTookSeconds = u"took %d seconds";
// Indexed by detected text format 0..8, the same index as TMultipleFilesHandledRec::per_format;
// index 4 also names the format that converted texts are counted as converted to.
constexpr std::u16string_view kFormatNames[9] = {u"unknown", u"ANSI",    u"ANSI (language code page)",
                                                 u"UTF-8",   u"Unicode", u"ASCII",
                                                 u"EBCDIC",  u"Mac",     u"Unicode (big-endian)"};
constexpr std::u16string_view kHtmlWord = u"HTML";
constexpr std::u16string_view kZippedWord = u"zipped";
constexpr std::u16string_view kNone = u"none";

// The font record inside the text settings, kept from the store when a file
// of the same language is read: from its first byte to the end of the name.
constexpr size_t kFontRecordOffset = offsetof(keelbox::Tfixed_lang_details32, font_head);
constexpr size_t kFontRecordSize = offsetof(keelbox::Tfixed_lang_details32, font_name) +
                                   sizeof(keelbox::Tfixed_lang_details32::font_name) - kFontRecordOffset;
// Pinning offset and size makes a change in the record's layout stop the build, rather than
// letting ReadTextSettingsOfVersion copy the wrong bytes.
static_assert(kFontRecordOffset == 330 && kFontRecordSize == 204);

}  // namespace

// ---- small lists ----
std::u16string TMyStreamableStringlist::Text() const {
  std::u16string out;
  // Every line is followed by CR LF, so a non-empty text ends with a break and an empty list gives
  // an empty string.
  for (const std::u16string& l : lines) out += l + u"\r\n";
  return out;
}

bool TMyStreamableStringlist::SaveToStream(platform::Stream& s) const {
  // The count goes first as an int32, then each line; a failed write returns false at once, with
  // only part of the list written.
  if (!s.WriteValue(static_cast<int32_t>(lines.size()))) return false;
  for (const std::u16string& l : lines)
    if (!rt::WriteAString(s, l, true)) return false;
  return true;
}

bool TMyStreamableStringlist::ReadFromStream(platform::Stream& s) {
  int32_t n = 0;
  // A negative count is refused before anything is allocated, and so is a count whose lines could
  // not fit in the bytes left at four bytes a line; for example, n = 1000 with 3000 bytes
  // remaining fails.
  if (!s.ReadValue(n) || n < 0 || static_cast<int64_t>(n) * 4 > s.Remaining()) return false;
  // Lines are read into a fresh vector, so `lines` stays as it was when any line fails to read.
  std::vector<std::u16string> fresh(static_cast<size_t>(n));
  for (std::u16string& l : fresh)
    if (!rt::ReadAString(s, l, true)) return false;
  lines = std::move(fresh);
  return true;
}

bool TUniqueStringList::Add(const std::u16string& s) {
  // A linear search; a duplicate is refused with false, and the order of first additions is kept.
  if (std::find(items.begin(), items.end(), s) != items.end()) return false;
  items.push_back(s);
  return true;
}

// ---- notes ----
void THolderNotes::AddATimingNote(rt::TCorvantisList list) {
  // A negative process time is taken as zero, so it falls into the "no note" case below.
  int64_t ms = rt::ProcessTimeMs(list);
  if (ms < 0) ms = 0;
  // Worked split: ms = 3725400 gives hours 1, minutes 2, seconds 5, millis 400.
  const int64_t hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, millis = ms % 1000;
  std::u16string time;
  if (hours == 0 && minutes == 0 && seconds == 0) {
    // Under one second, a list that took 200 ms or less gets no note at all.
    if (millis <= 200) return;
    time = rt::FormatText(kTookMilliseconds, {millis});
  } else if (hours != 0 || minutes != 0) {
    // With any minutes or hours, the time is written as total minutes and seconds, so 1 h 2 min 5
    // s becomes "62:05".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2lld:%.2lld", static_cast<long long>(hours * 60 + minutes),
                  static_cast<long long>(seconds));
    time = rt::FormatText(kTookX, {platform::FromUtf8(buf)});
  } else {
    // Seconds only, with the milliseconds dropped: 5400 ms gives "took 5 seconds".
    time = rt::FormatText(kTookSeconds, {seconds});
  }
  // The line is a tab, the list type's name, then the time in brackets.
  Add(u"\t" + rt::ListTypeAsString(list) + u" (" + time + u")");
}

void THolderNotes::AddNoteDetails(std::vector<std::u16string> Details, int32_t tabs) {
  // Empty details are skipped and do not use up the "first" slot. With tabs = 2, {"", "a", "b"}
  // gives "\ta" and "\t\tb"; tabs of 0 or less never indent.
  bool first = true;
  for (const std::u16string& line : Details) {
    if (line.empty()) continue;
    const int32_t n = first ? std::max(tabs - 1, 0) : std::max(tabs, 0);
    Add(std::u16string(static_cast<size_t>(n), u'\t') + line);
    first = false;
  }
}

void THolderNotes::AddOneDuringMainComputationNote(const std::u16string& aMessage) {
  if (!aMessage.empty()) Add(u"\t" + aMessage);
}

void THolderNotes::AddOneLaterNote(const std::u16string& aMessage, const std::u16string& AProcedureName) {
  // An empty message adds nothing, not even the procedure name; otherwise the name's line comes
  // first and then the message, each tab-indented.
  if (aMessage.empty()) return;
  if (!AProcedureName.empty()) AddOneDuringMainComputationNote(AProcedureName);
  AddOneDuringMainComputationNote(aMessage);
}

void THolderNotes::AddTotalFilesNote() {
  // The note is added only when at least one file is to be processed.
  if (fTotalFilesToProcess >= 1) Add(u"\t" + rt::FormatText(kNTotalFiles, {fTotalFilesToProcess}));
}

// The order is the total, then each format with a count above zero in index order, then the
// converted count; HTML, zipped and copied-to-temp counts come only for tools that parse source
// text.
void THolderNotes::AddTextsHandledNotes(bool parses_source_text) {
  const TMultipleFilesHandledRec& a = AllFilesHandledInfo;
  AddTotalFilesNote();
  for (int f = 0; f < 9; ++f)
    if (a.per_format[f] > 0) Add(u"\t" + rt::FormatText(kNManyX, {a.per_format[f], kFormatNames[f]}));
  if (a.converted > 0) Add(u"\t" + rt::FormatText(kNFilesConvertedTo, {a.converted, kFormatNames[4]}));
  if (!parses_source_text) return;
  if (a.html > 0) Add(u"\t" + rt::FormatText(kNManyX, {a.html, kHtmlWord}));
  if (a.zipped > 0) Add(u"\t" + rt::FormatText(kNManyX, {a.zipped, kZippedWord}));
  if (a.copied_to_temp > 0) Add(u"\t" + rt::FormatText(kNCopiedToX, {a.copied_to_temp, rt::msg::CVTemp}));
}

void THolderNotes::UpdateAllFileHandledInfo() {
  TMultipleFilesHandledRec& a = AllFilesHandledInfo;
  // Each flag of the text just read adds one to its counter; the call is meant once per text.
  if (filechanges.moved_to_temp) ++a.copied_to_temp;
  if (filechanges.is_html) ++a.html;
  if (filechanges.in_zip) ++a.zipped;
  if (filechanges.format_extra == 1) ++a.fourth;
  // A format index of 9 or more is counted in no per_format slot, but such a text can still count
  // as converted.
  if (filechanges.detected_format < 9) ++a.per_format[filechanges.detected_format];
  // A text counts as converted when its detected format differs from the format it was read as, or
  // when it was converted to Unicode.
  if (filechanges.detected_format != filechanges.text_format || filechanges.converted_to_unicode)
    ++a.converted;
}

// Counts the distinct formats met, not texts: per_format {3, 0, 1, ...} gives 2.
int32_t THolderNotes::TotalCVFormats() const {
  int32_t n = 0;
  for (int32_t c : AllFilesHandledInfo.per_format)
    if (c > 0) ++n;
  return n;
}

std::u16string THolderNotes::TotalCVFormatStrs() const {
  std::u16string out;
  for (int f = 0; f < 9; ++f) {
    if (AllFilesHandledInfo.per_format[f] <= 0) continue;
    if (!out.empty()) out += u",";
    // Joined by a comma without a space, so the result has no trailing separator.
    out += rt::FormatText(u"%d %s", {AllFilesHandledInfo.per_format[f], kFormatNames[f]});
  }
  return out;
}

// ---- settings ----
void THolderSettings::ReadFromStore() {
  keelbox::TTagPreferences prefs{};
  GetTagPreferences(&prefs);
  // Only the first byte of the tag preferences is used here, and any non-zero value turns the
  // replacement on.
  ReplaceTagsWithDescriptions = prefs.bytes[0] != 0;
  GetPlotSettings(&plot_settings);
  text_prep = TextPrepSettingsFromStore();
}

TDisplaySettings TDisplaySettings::FromStore() {
  // Every display setting is read once, so whoever holds this record works with one snapshot of
  // the store.
  TDisplaySettings d;
  d.words_per_million = GetDisplayWordsPerMillion();
  GetPlotSettings(&d.plot);
  GetTimeLineSettings(&d.timeline);
  // The timeline's kind is the first byte of the timeline settings just read.
  d.timeline_kind = d.timeline.byte0;
  GetTimeLineOrPlotSortPreferences(&d.sort_preferences);
  // Every column of every list kind is filled, so ColumnVisible needs no store call later.
  for (uint8_t kind = 0; kind < keelbox::kColumnListKinds; ++kind)
    for (int32_t col = 0; col < keelbox::kColumnsPerKind; ++col)
      d.column_visible[kind][col] = GetDefaultColumnVisible(kind, col);
  for (uint8_t t = 0; t < 3; ++t) d.headings_width[t] = GetBaseHeadingsWidth(t);
  keelbox::TPrinterPrefs print_prefs{};
  GetPrinterPrefs(&print_prefs);
  d.unit_of_measurement = print_prefs.unit_of_measurement;
  // The buffer is zeroed and the getter is given one character less than its size, so the string
  // always ends within it.
  const auto marker = [](int32_t (*get)(char16_t*, int32_t)) {
    char16_t buf[64] = {};
    get(buf, 63);
    return std::u16string(buf);
  };
  d.search_word_marker = marker(GetConc_SW_TXT_Marker);
  d.context_word_marker = marker(GetConc_Context_W_TXT_Marker);
  d.conc_characters_for_text_only = GetConcCharactersForTextOnly();
  d.colour_percentages = GetShouldColourPercentages() != 0;
  // 101 entries, one for each rounded percentage from 0 to 100, matching PercentageColour's range.
  for (uint32_t p = 0; p <= 100; ++p) d.percentage_colours[p] = GetAPercentageColour(p);
  d.lemma_head_word_freq_only = GetLemmaHeadWordFreqOnly() != 0;
  d.lemma_omit_head_word = GetLemmaOmitHeadWordInWordlist() != 0;
  return d;
}

bool TDisplaySettings::ColumnVisible(uint8_t kind, int32_t column) const {
  // A kind or column outside the grid counts as shown.
  if (kind >= keelbox::kColumnListKinds || column < 0 || column >= keelbox::kColumnsPerKind) return true;
  return column_visible[kind][column] != 0;
}

void THolderSettings::SetTextSettings(const keelbox::TTextsett_rec32& rec) {
  ftextsettings = rec;
  // A maximum of zero or less becomes INT32_MAX, so later limit checks need no special case for
  // "no limit".
  if (ftextsettings.max_texts <= 0) ftextsettings.max_texts = INT32_MAX;
}

void THolderSettings::SetTextSettings_Language(const keelbox::TTextsett_rec32& rec) {
  // Only the language record is taken; the rest of the holder's text settings stays as it was.
  ftextsettings.lang = rec.lang;
}

// ---- results file ----
rt::Status StatusOfException(std::string_view where, const std::exception& e) {
  // The message is "where: what". std::bad_alloc becomes NoMemory, and any other exception becomes
  // Corruption.
  std::string msg(where);
  msg += ": ";
  msg += e.what();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return rt::Status::NoMemory(std::move(msg));
  return rt::Status::Corruption(std::move(msg));
}

rt::Status ReadStep(bool ok, std::string_view what) {
  if (ok) return rt::Status::OK();
  std::string msg(what);
  msg += ": cut short or damaged";
  return rt::Status::Corruption(std::move(msg));
}

rt::Status WriteStep(bool ok, std::string_view what) {
  if (ok) return rt::Status::OK();
  std::string msg("writing ");
  msg += what;
  msg += " failed";
  return rt::Status::IOError(std::move(msg));
}

// Delegates to rt::InPart; per the header it passes an OK status through and otherwise prefixes
// the part's name.
rt::Status ReadStep(const rt::Status& st, std::string_view what) { return rt::InPart(st, what); }

rt::Status WriteStep(const rt::Status& st, std::string_view what) {
  if (st.ok()) return st;
  std::string part("writing ");
  part += what;
  part += " failed";
  // A failed status with no message of its own gets the plain I/O message; otherwise its code is
  // kept and "writing <what> failed" is added through InPart.
  return st.message().empty() ? rt::Status::IOError(std::move(part)) : rt::InPart(st, part);
}

// Exchanges rather than copies, so the holder takes the read state and `fresh` takes the old one;
// noexcept, so taking a successful read cannot stop halfway. CorvantisExtraStuff is set in the
// constructor, so it can be dereferenced here.
void THolderResultsFile::SwapWith(THolderFileState& fresh) noexcept {
  std::swap(CorvantisExtraStuff->data, fresh.extra);
  std::swap(MainFile, fresh.MainFile);
  std::swap(vestigial_spare, fresh.colours);
  std::swap(HasAllDataFields, fresh.HasAllDataFields);
}

bool THolderResultsFile::StartSaveToFile(platform::Stream& s, int32_t cheight, int32_t cwidth, int32_t pixels,
                                         keelbox::TTextsett_rec32& settings) {
  // The header is built from the current tool, MainFile's list type and the client sizes; the
  // settings mark, the "none" source name and the version raise below happen whatever the header
  // write returned.
  fCheck = MakeResultsFileHeader(rt::current_tool_var(), MainFile.list_type, cheight, cwidth, pixels);
  const bool ok = WriteHeader(s, fCheck);
  settings.lang.saved_with_results = 1;
  SourceTextFilename = std::u16string(kNone);
  RaiseVersion(kHolderVersionOnSave);
  return ok;
}

bool THolderResultsFile::StartReadFromStream(platform::Stream& s) {
  rt::TCheckSignature h;
  // fCheck is replaced only after a full header read. The result is true only when the signature
  // is non-zero and equals the current tool's.
  if (!ReadHeader(s, h)) return false;
  fCheck = h;
  return h.signature == rt::CurrentSignature(rt::current_tool_var()) && h.signature != 0;
}

bool THolderResultsFile::SavedColours(platform::Stream& s) { return SaveColourBlock(s, vestigial_spare); }
bool THolderResultsFile::ReadColours(platform::Stream& s, int32_t) {
  return ReadColourBlock(s, vestigial_spare);
}

bool THolderResultsFile::SavedTextSettings(platform::Stream& s, keelbox::TTextsett_rec32& settings) {
  return SaveTextSettingsBlock(s, settings);
}

bool THolderResultsFile::ReadTextSettings(platform::Stream& s, keelbox::TTextsett_rec32& settings) {
  keelbox::TTextsett_rec32 current{};
  // The store's current text settings serve as in_use, so a file in the store's language keeps the
  // store's font record.
  GetTextSettings(&current);
  return ReadTextSettingsOfVersion(s, settings, Version(), current);
}

bool THolderResultsFile::ReadTextSettings(platform::Stream& s, THolderFileState& fresh,
                                          const keelbox::TTextsett_rec32& in_use) const {
  // The version comes from the extra record read into `fresh`, not from the holder, because the
  // holder has not yet taken the read.
  return ReadTextSettingsOfVersion(s, fresh.text_settings, fresh.extra.stored.CorvantisHolderVersion, in_use);
}

bool THolderResultsFile::KWSettingsRead(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett,
                                        const THolderFileState& fresh) const {
  return cv::KWSettingsRead(s, ASett, fresh.extra.stored.CorvantisHolderVersion);
}

bool THolderResultsFile::ReadTextSettingsOfVersion(platform::Stream& s, keelbox::TTextsett_rec32& settings,
                                                   int32_t version, const keelbox::TTextsett_rec32& in_use) {
  // Reading goes into a copy, so `settings` is unchanged when the block read fails.
  keelbox::TTextsett_rec32 read = settings;
  if (!ReadTextSettingsBlock(s, read, version)) return false;
  // When the language matches in_use, the font record's bytes (from font_head to the end of
  // font_name) are overwritten with in_use's.
  if (read.lang.language == in_use.lang.language)
    std::memcpy(reinterpret_cast<uint8_t*>(&read) + kFontRecordOffset,
                reinterpret_cast<const uint8_t*>(&in_use) + kFontRecordOffset, kFontRecordSize);
  settings = read;
  return true;
}

bool THolderResultsFile::KWSettingsSaved(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett) {
  return cv::KWSettingsSaved(s, ASett);
}

bool THolderResultsFile::KWSettingsRead(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett) {
  return cv::KWSettingsRead(s, ASett, Version());
}

THolderResultsFile::TClientSize THolderResultsFile::TryToGetClientHeightOrWidth(int32_t aScreenMax,
                                                                                bool is_height) const {
  TClientSize r;
  // A saved height or width of zero or less makes the result invalid, with value 0.
  if (fCheck.value2 <= 0 || fCheck.value3 <= 0) return r;
  int64_t v = is_height ? fCheck.value2 : fCheck.value3;
  if (fCheck.value1 < 0) {
    // Saved at -value1 pixels per inch: scale to the present 96.
    const int64_t dpi = -static_cast<int64_t>(fCheck.value1);
    // Worked example: value1 = -120 and a height of 600 give 600 * 96 / 120 = 480. A value1 of
    // zero or more leaves the value unscaled.
    v = v * 96 / dpi;
  }
  // The cap divides before multiplying: aScreenMax 1080 gives 1080 / 4 * 3 = 810, and 1001 gives
  // 250 * 3 = 750.
  r.value = static_cast<int32_t>(std::min<int64_t>(v, aScreenMax / 4 * 3));
  r.valid = true;
  return r;
}

}  // namespace cv
