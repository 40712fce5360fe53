/*
 * Builds and keeps the results holder: the notes that record the settings a run used, a list of
 * lemma/match-capable lists whose grid headings follow the display settings, and the reading and
 * saving of results files. The constructor takes a shared THolderRunSettings snapshot, or reads
 * one from the settings store, and copies its settings into settings_. Notes and headings are then
 * built from settings_ and the lists. Reading fills a separate THolderFileState that starts as a
 * copy of the current state, and it is swapped in only when the read succeeds. Saving writes the
 * header and then the extra record. The free routines near the end read their values from the
 * snapshot's shared word-list settings.
 */
#include "engine/cvm/work_derived.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>

#include "engine/cvm/list_export.h"
#include "engine/cvm/progress.h"
#include "engine/texts/tag_swap_lists.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/char_types.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"
#include "settings_store/menus.h"

namespace cv {

namespace {

// Texts of the notes.
constexpr std::u16string_view kCurrentXSettings = u"current %s settings";
constexpr std::u16string_view kLanguageWord = u"language";
constexpr std::u16string_view kFontAndSize = u"font: %s %d";
constexpr std::u16string_view kWordCharacters = u"characters within words: %s (%s)";
constexpr std::u16string_view kAllowedAnywhere = u"anywhere";
constexpr std::u16string_view kAllowedAtStart = u"at the start";
constexpr std::u16string_view kAllowedAtEnd = u"at the end";
constexpr std::u16string_view kAllowedInMiddle = u"in the middle";
constexpr std::u16string_view kNumbersIncluded = u"numbers included: %s";
constexpr std::u16string_view kHyphensSeparate = u"hyphens separate words: %s";
constexpr std::u16string_view kStartMarkedBy = u"start of %s marked by %s";
constexpr std::u16string_view kEndMarkedBy = u"end of %s marked by %s";
constexpr std::u16string_view kNotMarked = u"not marked";
constexpr std::u16string_view kAuto = u"auto";
constexpr std::u16string_view kFunctionNFound = u"%s: %d %s found";
constexpr std::u16string_view kMergedWith = u"merged with";
// Indexed by list kind in StartStandardNotes, in the order lemma, match, stop, relation.
constexpr std::u16string_view kLemmaMatchStopRelFileType[4] = {u"lemma list: %s", u"match list: %s",
                                                               u"stop list: %s", u"relation list: %s"};
constexpr std::u16string_view kNFoundHeading = u"%d found";
constexpr std::u16string_view kXNotFound = u"%d not found";
constexpr std::u16string_view kSaving = u"saving %s";
constexpr std::u16string_view kDocumentHeaderEnd = u"end of document header";
constexpr std::u16string_view kCutInNTexts = u"cut in %d texts";
constexpr std::u16string_view kSpanN = u"(span %d)";
constexpr std::u16string_view kSelectingWithin = u"selecting within parts of texts";
constexpr std::u16string_view kSelectingBetween = u"selecting texts by their content";
// Indexed by marker number / 2 in AddSettingsNotes: markers 0 and 1 give sentences, 2 and 3 give
// paragraphs, and so on; even markers are starts and odd ones ends.
constexpr std::u16string_view kSegmentNouns[4] = {u"sentences", u"paragraphs", u"headings", u"sections"};

// The tag that makes UpdateSettingsFromTextbuf refresh the tag handlers and the column visibility.
constexpr uint32_t kTagVisibilityNoteTag = 233;
// Highest menu item number that TryToSetAMenuItemChecked passes on.
constexpr int kMenuItemMax = 224;

using rt::Log;

using rt::Num;

std::u16string YesNo(bool on) { return std::u16string(on ? rt::msg::kYes : rt::msg::kNo); }

// Reads a fixed-size char16 field that need not end in a zero: it stops at the first zero or after
// slot units. With slot 4, "ab\0x" gives "ab", and a full "abcd" gives "abcd" without reading past
// the field.
std::u16string Bounded(const char16_t* text, size_t slot) {
  size_t n = 0;
  while (n < slot && text[n] != 0) ++n;
  return std::u16string(text, n);
}

// Date and time stamped onto the merge note in MergeWith.
std::u16string NowText() { return rt::DateTimeToText(rt::NowAsDateTime()); }

}  // namespace

// ---- the list of lists ----
int32_t TCVBaseListList::Add(TCVBaseLemmaMatchCapableList* p,
                             const TGetCentreOfMainFormEvent& aOnGetFormCentre) {
  // A null list is still stored, so indexes returned earlier stay valid; Get hands it back as null
  // and every loop here skips it.
  if (p) p->OnGetFormCentre = aOnGetFormCentre;
  items_.push_back(p);
  // The index of the new entry, which Get accepts.
  return Count() - 1;
}

TCVBaseLemmaMatchCapableList* TCVBaseListList::Get(int32_t i) const {
  // An index out of range gives null rather than an error.
  return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)] : nullptr;
}

// ---- construction ----
TCorvantisholder::TCorvantisholder(TGetCentreOfMainFormEvent AOnCentreOfMainForm,
                                   TOnMainListEntriesKnown AOnMainEntriesKnown,
                                   const keelbox::TTextsett_rec32* ATextSettings,
                                   std::shared_ptr<TTextTagHandler> ATextTagHandler,
                                   std::shared_ptr<TTagsToTranslateList> aTextTranslateTagHandler,
                                   std::shared_ptr<const THolderRunSettings> ATaken)
    : fOnMainListEntriesKnown(std::move(AOnMainEntriesKnown)),
      fOnGetCentreOfMainForm(std::move(AOnCentreOfMainForm)),
      text_tag_handler_(std::move(ATextTagHandler)),
      text_translate_tag_handler_(std::move(aTextTranslateTagHandler)) {
  // Without a given snapshot, one is read from the store for the current tool. It is copied into a
  // mutable object so that the given text settings can override the stored ones.
  if (!ATaken) {
    auto own = std::make_shared<THolderRunSettings>(*THolderRunSettings::FromStore(rt::current_tool_var()));
    if (ATextSettings) own->settings.ftextsettings = *ATextSettings;
    ATaken = std::move(own);
  }
  taken_ = std::move(ATaken);
  // settings_ is a copy: later changes to it leave taken_ as it was, and UpdateSettingsFromTextbuf
  // copies text settings back from taken_.
  settings_ = taken_->settings;
  // The callback captures this, so it must not be called after the holder is destroyed.
  fOnDudFile = [this](const std::u16string& name) { AddDudComputeFile(name); };
  rt::ClearStopStateAtRunStart();
  // Holder and lists work in the language number of the text settings;
  // SetCVBaseListsLCIDToTextSettingsLCID repeats this after a language change.
  SetLCID(TextSettingsLCID());
}

TCorvantisholder::~TCorvantisholder() {
  if (rt::global_keeping_log()) Log(u"Closing Notes & lists");
}

// ---- virtual operations ----
int32_t TCorvantisholder::GetRelativeEntropyBasis() {
  // Needs CorvantisExtraStuff to be set, since it is dereferenced without a check.
  return results_file_.CorvantisExtraStuff->data.stored.Saved_RelativeEntropyBasis;
}

namespace {

// The language of the texts by name: the name kept with the settings, unless
// it names another language than the settings' number (a host that sets the
// language by its number alone leaves the name of the one before).
std::u16string LanguageUsedName(const keelbox::Tfixed_lang_details32& lang) {
  const std::u16string kept = Bounded(lang.language_name, keelbox::kLangNameLen);
  const std::u16string own = platform::LanguageNameFromLCID(static_cast<uint32_t>(lang.language));
  // Example: a kept name "English (UK)" contains the looked-up name "English", so the kept name is
  // shown. A look-up that finds no name also keeps the stored one.
  if (own.empty() || kept.find(own) != std::u16string::npos) return kept;
  return own;
}

}  // namespace

// Adds a heading line, then tab-indented lines for language and font, word-parsing details for
// tools that parse source text, and the stop-list counts for every list.
void TCorvantisholder::AddSettingsNotes() {
  const keelbox::Tfixed_lang_details32& lang = settings_.ftextsettings.lang;
  notes_.Add(rt::FormatText(kCurrentXSettings, {kLanguageWord}));
  notes_.Add(u"\t" + std::u16string(rt::msg::kLanguageUsed) + u": " + LanguageUsedName(lang));
  notes_.Add(u"\t" + rt::FormatText(kFontAndSize, {Bounded(lang.font_name, keelbox::kLangFontNameLen),
                                                   static_cast<int32_t>(lang.value331)}));
  // Tools that do not parse source text get only a total-files note in place of the word and
  // marker lines.
  if (ToolParsesSourceText()) {
    const std::u16string chars = Bounded(lang.mid_word_chars, keelbox::kLangMidWordCharsLen);
    if (!chars.empty()) {
      const bool left = lang.allow_at_left != 0, right = lang.allow_at_right != 0;
      // Both sides allowed gives anywhere, only the left gives at the start, only the right gives
      // at the end, and neither gives in the middle.
      const std::u16string_view where =
          left && right ? kAllowedAnywhere
                        : (left ? kAllowedAtStart : (right ? kAllowedAtEnd : kAllowedInMiddle));
      notes_.Add(u"\t" + rt::FormatText(kWordCharacters, {chars, where}));
    }
    // Tool number 3 gets no numbers-included line.
    if (rt::current_tool_var() != 3)
      notes_.Add(u"\t" +
                 rt::FormatText(kNumbersIncluded, {YesNo(settings_.ftextsettings.numbers_included != 0)}));
    notes_.Add(u"\t" + rt::FormatText(kHyphensSeparate, {YesNo(lang.hyphens_separate != 0)}));
    // Markers alternate start and end: i = 3 gives "end of paragraphs marked by …".
    for (int i = 0; i < keelbox::kStdMarkers; ++i) {
      const keelbox::TStandardTextMarker& m = settings_.ftextsettings.std_markers.markers[i];
      const std::u16string text = Bounded(m.text, keelbox::kStdMarkerTextLen);
      // The auto flag wins over any marker text; an empty text without the flag shows as not
      // marked.
      const std::u16string shown =
          m.auto_flag ? std::u16string(kAuto) : (text.empty() ? std::u16string(kNotMarked) : text);
      notes_.Add(u"\t" +
                 rt::FormatText(i % 2 == 0 ? kStartMarkedBy : kEndMarkedBy, {kSegmentNouns[i / 2], shown}));
    }
  } else {
    notes_.AddTotalFilesNote();
  }
  AddStopListNotes();
}

void TCorvantisholder::AddStopListNotes() {
  // Each list with a positive StopListTypes gets a heading line with its list type, then two lines
  // giving the type and token counts.
  for (int32_t i = 0; i < fCVBaseLists.Count(); ++i) {
    TCVBaseLemmaMatchCapableList* list = fCVBaseLists.Get(i);
    if (!list || list->StopListTypes <= 0) continue;
    notes_.Add(u"\t" + rt::ListTypeAsString(list->ListType()));
    notes_.Add(u"\t\t" +
               rt::FormatText(kFunctionNFound, {rt::msg::kStopList, list->StopListTypes, rt::msg::kTypes}));
    notes_.Add(u"\t\t" + rt::FormatText(kFunctionNFound,
                                        {rt::msg::kStopList, list->StopListTokens, rt::msg::CVTokens}));
  }
}

// Builds a bit set with one bit per list type whose modifications matter: a modified list of type
// 5 sets bit 1 << 5 = 32. Types of 48 or more are left out of the set.
TListTypeSet TCorvantisholder::GetModifiedLists() {
  TListTypeSet set = 0;
  for (int32_t i = 0; i < fCVBaseLists.Count(); ++i) {
    TCVBaseLemmaMatchCapableList* list = fCVBaseLists.Get(i);
    if (list && list->ListType() < 48 && DoesListModifiedMatter(list->ListModifications))
      set |= TListTypeSet{1} << list->ListType();
  }
  return set;
}

// A text that could not be read is listed in the notes and the log; a
// dialog is shown only outside runs made through the exports.
void TCorvantisholder::AddDudComputeFile(const std::u16string& text) {
  // When dud_compute_files.Add reports false, nothing is noted, logged or shown.
  if (!notes_.dud_compute_files.Add(text)) return;
  const std::u16string line = rt::FormatText(rt::msg::kFailedToRead, {text});
  notes_.AddOneDuringMainComputationNote(line);
  Log(line);
  if (!IsAPIRun && !rt::RunWithoutMessages()) platform::ShowDialog(platform::DialogKind::Warning, line);
}

// With flag set and a file opened, that file is recorded as the last main tool file. Every list's
// modification set is then zeroed, so GetModifiedLists returns 0 afterwards.
void TCorvantisholder::ClearListsModified(bool flag) {
  if (flag && !results_file_.OpenedFilename.empty())
    SetLastMainToolFileName(results_file_.OpenedFilename.c_str());
  for (int32_t i = 0; i < fCVBaseLists.Count(); ++i)
    if (TCVBaseLemmaMatchCapableList* list = fCVBaseLists.Get(i)) list->ListModifications = 0;
}

void TCorvantisholder::ResetGridHeadings() {
  for (int32_t i = 0; i < fCVBaseLists.Count(); ++i)
    if (TCVBaseLemmaMatchCapableList* list = fCVBaseLists.Get(i)) ResetGridHeadingsOf(*list);
}

// Rebuilds the list's headings from its column definitions for its list type and the display's
// timeline kind. Widths and visibility are applied to the copy before it is stored in the list.
void TCorvantisholder::ResetGridHeadingsOf(TCVBaseLemmaMatchCapableList& list) {
  const TDisplaySettings& display = Display();
  list.ClearGridHeadings();
  rt::TGridHeaderList h = list.Columns().Headings(list.ListType(), display.timeline_kind);
  if (list.HeadingsInCapitals) h.SetOutputCase(3);
  ShowColumnsByDisplay(h, display);
  list.SetGridHeadings(h);
}

void TCorvantisholder::ShowColumnsByDisplay(rt::TGridHeaderList& h, const TDisplaySettings& display) const {
  // Heading lists marked fixed keep their widths and visibility untouched.
  if (h.Fixed()) return;
  // Column 1 (the words) takes the width kept for the current tool, which
  // is in print units of the printer preferences.
  const uint8_t tool = rt::current_tool_var();
  rt::TGridHeading word = h.GetDatum(1);
  // Tools numbered 3 or higher use the width kept for tool 0; only the low seven bits of the unit
  // setting are passed on.
  word.width = rt::PixelWidth(display.HeadingsWidth(tool < 3 ? tool : 0), display.unit_of_measurement & 0x7F);
  h.PutDatum(word);
  // Visibility is applied to columns 2 up to min(20, Count - 1): with 8 headings that is 2..7, and
  // with 30 it is 2..20. Columns 0 and 1, and any above 20, keep their visibility.
  const int32_t last = std::min(20, h.Count() - 1);
  for (int32_t col = 2; col <= last; ++col) {
    rt::TGridHeading d = h.GetDatum(col);
    // List types at or beyond kColumnListKinds use the visibility kept for kind 0.
    d.visible = display.ColumnVisible(h.ListType() < keelbox::kColumnListKinds ? h.ListType() : 0, col);
    h.PutDatum(d);
  }
}

// Applies widths and visibility in place to each list's current headings, without rebuilding them
// as ResetGridHeadings does.
void TCorvantisholder::ShowListsByDisplay() {
  const TDisplaySettings& display = Display();
  for (int32_t i = 0; i < fCVBaseLists.Count(); ++i)
    if (TCVBaseLemmaMatchCapableList* list = fCVBaseLists.Get(i))
      ShowColumnsByDisplay(list->GridHeadings(), display);
}

void TCorvantisholder::ClearBaseLists() { fCVBaseLists.Clear(); }

// Menu items of the four word-list tag treatments (0..3); no other item of
// the shared menu table uses 200..203.
int32_t WLTagTreatment_optionsToTagnumber(int i) { return 200 + i; }

void TCorvantisholder::CheckMenuItemsAfterLoadFromFile() {
  for (int i = 0; i < 4; ++i)
    TryToSetAMenuItemChecked(WLTagTreatment_optionsToTagnumber(i),
                             i == settings_.ftextsettings.wordlist_tag_treatment);
}

bool TCorvantisholder::ComputedTimeline() { return false; }

// Copies the text format of the other holder's main list into this holder's main list. With
// EldestSister as defined in this class returning null, the call only logs.
void TCorvantisholder::CopyUnicodeSettingsFrom(TCorvantisholder* Another) {
  TCVEldestSister* mine = EldestSister();
  TCVEldestSister* theirs = Another ? Another->EldestSister() : nullptr;
  if (!mine || !theirs) {
    // Both holders need a main list; report and leave the settings as they are.
    Log(u"work_derived: a holder without an eldest list cannot take Unicode settings");
    return;
  }
  mine->SetTextFormat(theirs->GetTextFormat());
}

void TCorvantisholder::DoCloseAnExcelfile(const std::u16string&, int32_t) {}
void TCorvantisholder::DoStartAnExcelFile(TExcel_job_task, TCVBaseLemmaMatchCapableList*) {}

TCVEldestSister* TCorvantisholder::EldestSister() { return nullptr; }

// A null holder gives false and changes nothing. Otherwise a line with the other file's name and
// the time is added, followed by all of the other holder's note lines in their order.
bool TCorvantisholder::MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename) {
  if (!Another) return false;
  CopyUnicodeSettingsFrom(Another);
  notes_.Add(std::u16string(kMergedWith) + u" " + AnothersFilename + u" " + NowText());
  for (const std::u16string& l : Another->Notes().lines.lines) notes_.Add(l);
  return true;
}

// Seeds the state to be read with a copy of the current one, so anything the file does not carry
// keeps its present value.
void TCorvantisholder::StartFileState(THolderFileState& fresh) const {
  fresh.extra = results_file_.CorvantisExtraStuff->data;
  fresh.MainFile = results_file_.MainFile;
  // Copies raw bytes, as many as colours holds, from vestigial_spare.
  std::memcpy(fresh.colours, results_file_.vestigial_spare, sizeof fresh.colours);
  fresh.HasAllDataFields = true;
  fresh.notes = notes_.lines;
  fresh.text_settings = settings_.ftextsettings;
  fresh.plot_settings = settings_.plot_settings;
}

// The list type comes from the header already read. The extra record is read into a copy seeded
// with the current data and is moved into fresh only when it reads whole.
rt::Status TCorvantisholder::ReadBaseParts(platform::Stream& Stream, THolderFileState& fresh) {
  fresh.MainFile.list_type = rt::DiskFileType(results_file_.fCheck);
  if (ExtraRecordFollows(results_file_.fCheck)) {
    TCorvantisHolderExtraStuffHolder extra;
    extra.data = fresh.extra;
    if (!extra.ReadFromStream(Stream)) return ReadStep(false, "the holder extra record");
    fresh.extra = std::move(extra.data);
  } else if (fresh.MainFile.list_type == kListTypeMultiTool) {
    return rt::Status::Corruption("a multi-tool file without its extra record");
  }
  // The callback hears the main list count only when it is positive.
  if (fOnMainListEntriesKnown && fresh.extra.stored.main_list_count > 0)
    fOnMainListEntriesKnown(fresh.extra.stored.main_list_count);
  return rt::Status::OK();
}

// Swaps rather than copies, so fresh ends up holding the old state. Being noexcept, taking the
// state cannot stop partway. Dud source files from the previous state are cleared.
void TCorvantisholder::TakeFileState(THolderFileState& fresh) noexcept {
  results_file_.SwapWith(fresh);
  std::swap(notes_.lines, fresh.notes);
  std::swap(settings_.ftextsettings, fresh.text_settings);
  std::swap(settings_.plot_settings, fresh.plot_settings);
  notes_.dud_source_Files.Clear();
}

// The read lambda fills only fresh, and the take lambda swaps it in. A failure while reading
// therefore leaves the holder's results, notes and settings as they were.
rt::Status TCorvantisholder::ReadWholeFromStream(platform::Stream& Stream) {
  THolderFileState fresh;
  StartFileState(fresh);
  return THolderResultsFile::ReadAllOrNothing(
      "TCorvantisholder::ReadWholeFromStream", fresh,
      [&](THolderFileState& f) { return ReadBaseParts(Stream, f); },
      [&](THolderFileState& f) { TakeFileState(f); });
}

// The header is rewritten at the start of the stream with the raised version and the extra-record
// mark, and the extra record is written at the position found on entry.
rt::Status TCorvantisholder::SaveToStream(platform::Stream& Stream) {
  return GuardedStatus("TCorvantisholder::SaveToStream", [&]() -> rt::Status {
    // Header first, rewritten with the mark; the extra record goes after it.
    const int64_t pos = std::max<int64_t>(Stream.Position(), sizeof(rt::TCheckSignature));
    if (!Stream.Seek(0)) return WriteStep(false, "the header");
    results_file_.CorvantisExtraStuff->RaiseVersion(kHolderVersionOnSave);
    MarkExtraRecordFollows(results_file_.fCheck);
    const bool header_ok = WriteHeader(Stream, results_file_.fCheck);
    // The stream is moved back before a failed header write is reported.
    if (!Stream.Seek(pos) || !header_ok) return WriteStep(false, "the header");
    return WriteStep(results_file_.CorvantisExtraStuff->SaveToStream(Stream), "the holder extra record");
  });
}

// Passes the status through unchanged and logs only failures, adding the status message to the
// failed-to-save text.
rt::Status TCorvantisholder::LoggedSaveFailure(const std::u16string& name, rt::Status st) {
  if (!st.ok())
    Log(rt::FormatText(rt::msg::kFailedToSave, {name}) + u": " + platform::FromUtf8(st.message()));
  return st;
}

// Prefers the refusal the read already carried. Otherwise it builds a reason: with what = "word
// list" and a read that succeeded but held no list, the reason is "not read as a word list (no
// list in it)".
rt::TRefusal ReadRefusal(std::string_view argument, const std::u16string& name, const T2_BooleanRec& read,
                         std::string_view what) {
  if (read.refusal) return *read.refusal;
  std::string reason = "not read as a ";
  reason += what;
  reason += " (";
  reason += read.read_ok ? std::string("no list in it") : read.status.ToString();
  reason += ")";
  return rt::TRefusal(argument, name, reason);
}

// The header's signature must be non-zero and match the one for as_tool before the rest of the
// file is read. Exceptions become a failed status instead of leaving the function.
T2_BooleanRec TCorvantisholder::ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool) {
  T2_BooleanRec result;
  const rt::TCheckSignature header_before = results_file_.fCheck;
  // A failed read leaves the holder with the file it had, and its name.
  std::u16string opened_before = results_file_.OpenedFilename;
  try {
    auto f = platform::FileStream::Open(platform::ToUtf8(fname), platform::FileStream::Mode::Read);
    if (!f) {
      Log(rt::FormatText(rt::msg::kFileNotReadable, {fname}));
      result.status = rt::Status::NotFound(platform::ToUtf8(fname) + " cannot be opened");
      return result;
    }
    // The name is set before reading, so reads that use OpenedFilename see the new one; it is
    // restored below on failure.
    results_file_.OpenedFilename = fname;
    rt::TCheckSignature h;
    if (ReadHeader(*f, h) && h.signature == rt::CurrentSignature(as_tool) && h.signature != 0) {
      results_file_.fCheck = h;
      result.status = ReadWholeFromStream(*f);
    } else {
      Log(rt::FormatText(rt::msg::kNotAValidDataFileOfTool, {fname, rt::Tool_Name(as_tool)}));
      result.status = rt::Status::Corruption("not a results file of the tool");
    }
  } catch (const std::exception& e) {
    Log(rt::FormatText(rt::msg::kFailedToRead, {fname}) + u": " + platform::FromUtf8(e.what()));
    result.status = StatusOfException("TCorvantisholder::ReadWholeFromFile", e);
  }
  // read_ok mirrors the status. On failure the previous name and header are put back along with
  // the state that ReadWholeFromStream left untouched.
  result.read_ok = result.status.ok();
  if (result.read_ok) {
    result.all_data_fields = results_file_.HasAllDataFields;
  } else {
    results_file_.OpenedFilename = std::move(opened_before);
    results_file_.fCheck = header_before;
  }
  return result;
}

// The four SaveListAs methods forward to the free export routines, passing this holder.
bool TCorvantisholder::SaveListAsExcel(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname) {
  return cv::SaveListAsExcel(*this, aList, fname);
}
bool TCorvantisholder::SaveListAsRTF(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname) {
  return cv::SaveListAsRTF(*this, aList, fname);
}
bool TCorvantisholder::SaveListAsTXT(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname) {
  return cv::SaveListAsTXT(*this, aList, fname);
}
bool TCorvantisholder::SaveListAsXML(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname) {
  return cv::SaveListAsXML(*this, aList, fname);
}

// Outside batch mode, a progress line names the file while it is being saved and is cleared
// afterwards.
rt::Status TCorvantisholder::SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth,
                                        int32_t pixels) {
  TProgressClass* progress = global_progress();
  if (!BatchMode && progress) progress->ProgressShortMessage(rt::FormatText(kSaving, {fname}));
  std::u16string name = fname;
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.find_last_of(u'.');
  // The default extension is added only when no dot follows the last slash: "out/my.dir/list" gets
  // one, and "out/list.wl" is kept.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    name += DefaultExtFromListType(results_file_.MainFile.list_type);
  rt::Status st;
  try {
    // The header fields are written first and the holder's own header and extra record follow. A
    // failed step stops the writing, and false tells SaveFileWhole to give up.
    const bool whole = platform::SaveFileWhole(platform::ToUtf8(name), [&](platform::Stream& f) {
      st = WriteStep(results_file_.StartSaveToFile(f, cheight, cwidth, pixels, settings_.ftextsettings),
                     "the header");
      if (st.ok()) st = SaveToStream(f);
      return st.ok();
    });
    // A successful write that SaveFileWhole still could not complete is reported as an I/O error.
    if (st.ok() && !whole) st = rt::Status::IOError("the file could not be written whole");
  } catch (const std::exception& e) {
    st = StatusOfException("TCorvantisholder::SaveToFile", e);
  }
  rt::Status result = LoggedSaveFailure(name, std::move(st));
  if (!BatchMode && progress) progress->ProgressShortMessage(u"");
  return result;
}

void TCorvantisholder::UpdateSearchReplaceFilenames(const std::u16string&, const std::u16string&) {}

// Plot settings come from the display settings and text settings from the snapshot the holder
// took, so changes made to settings_ meanwhile are replaced.
void TCorvantisholder::UpdateSettingsFromTextbuf(int32_t aTag) {
  settings_.plot_settings = Display().plot;
  // The text settings are those the holder took; the log stays as the
  // export found it.
  settings_.SetTextSettings(taken_->settings.ftextsettings);
  // Only the visibility tag clears TagsChecked, and it refreshes the tag handler only when both
  // handlers exist.
  if (aTag == static_cast<int32_t>(kTagVisibilityNoteTag)) {
    TagsChecked = false;
    if (text_tag_handler_ && text_translate_tag_handler_)
      text_tag_handler_->RefreshFromSettings(*text_translate_tag_handler_);
  }
}

// For the visibility tag and a given list, also reapplies column visibility to columns 2..20 of
// that list's headings, leaving widths as they are, unlike ShowColumnsByDisplay.
void TCorvantisholder::UpdateSettingsFromTextbuf(int32_t aTag, TCVBaseLemmaMatchCapableList* aList, uint8_t) {
  UpdateSettingsFromTextbuf(aTag);
  if (aTag != static_cast<int32_t>(kTagVisibilityNoteTag) || !aList) return;
  rt::TGridHeaderList& h = aList->GridHeadings();
  if (h.Fixed()) return;
  const TDisplaySettings& display = Display();
  const int32_t last = std::min(20, h.Count() - 1);
  for (int32_t col = 2; col <= last; ++col) {
    rt::TGridHeading d = h.GetDatum(col);
    d.visible = display.ColumnVisible(h.ListType() < keelbox::kColumnListKinds ? h.ListType() : 0, col);
    h.PutDatum(d);
  }
}

void TCorvantisholder::WriteSettingsToLog(bool, const std::u16string&) {}

// ---- notes that need the holder ----
void TCorvantisholder::StartStandardNotes(int32_t aBatchNumber, rt::TCorvantisList aListType,
                                          const std::u16string& /*aProcedure*/,
                                          const std::u16string& aMessage) {
  (void)aListType;
  // Rebuilds the notes from empty in this order: list type, batch number, message, texts handled,
  // the lines for tools that parse source text, loaded lists, then the settings notes.
  notes_.Clear();
  notes_.Add(rt::ListTypeAsString(results_file_.MainFile.list_type));
  if (BatchMode) notes_.Add(u"# " + Num(aBatchNumber));
  if (!aMessage.empty()) notes_.Add(aMessage);
  notes_.AddTextsHandledNotes(ToolParsesSourceText());
  if (ToolParsesSourceText()) {
    const std::u16string& header = settings_.text_prep.end_of_header;
    // Example: header text "</head>" with 12 cuts gives "\tend of document header =</head> (cut in
    // 12 texts)".
    if (!header.empty())
      notes_.Add(u"\t" + std::u16string(kDocumentHeaderEnd) + rt::FormatText(u" =%s", {header}) + u" (" +
                 rt::FormatText(kCutInNTexts, {notes_.header_cuts}) + u")");
    const std::u16string opening =
        Bounded(settings_.ftextsettings.ignore_tags.opening, keelbox::kIgnoreTagTextLen);
    const std::u16string closing =
        Bounded(settings_.ftextsettings.ignore_tags.closing, keelbox::kIgnoreTagTextLen);
    // The opening and closing tags are joined with no gap, so "<" and ">" with span 1000 end the
    // line with "<> (span 1000)".
    if (!opening.empty() || !closing.empty())
      notes_.Add(u"\t" + std::u16string(rt::msg::kTagsToIgnore) + u": " + opening + closing + u" " +
                 rt::FormatText(kSpanN, {static_cast<int32_t>(settings_.text_prep.ignore_tags_span)}));
    if (settings_.text_prep.selecting_within) notes_.Add(u"\t" + std::u16string(kSelectingWithin));
    if (settings_.text_prep.selecting_between) notes_.Add(u"\t" + std::u16string(kSelectingBetween));
  }
  const TListsInUse lists = ListsInUse();
  for (uint8_t kind = 0; kind < keelbox::kListKinds; ++kind)
    if (lists.loaded[kind])
      notes_.Add(u"\t" + rt::FormatText(kLemmaMatchStopRelFileType[kind], {lists.filename[kind]}));
  AddSettingsNotes();
}

// ---- small services ----
int32_t TCorvantisholder::Capitalised(std::u16string& word, bool) {
  platform::UpperCaseWord(word, platform::UpperCaseTableFor(TextSettingsLCID()));
  return static_cast<int32_t>(word.size());
}

// Adds a zip's entries beyond the first to the file total: a zip of 5 entries adds 4, and one
// reporting none adds nothing.
void TCorvantisholder::CheckAllFnamesForZippedEntries(const std::vector<std::u16string>& fnames) {
  for (const std::u16string& f : fnames) {
    if (!IsAZipFile(f)) continue;
    const int32_t n = ZipEntryCount(f);
    if (n > 0) notes_.fTotalFilesToProcess += n - 1;
  }
}

// Tools at or above kListTools get the default record, with tool_has_lists left false. Other tools
// get the loaded flag, file name and load option of each list kind.
TListsInUse ListsInUseNow(uint8_t tool) {
  TListsInUse lists;
  if (tool >= keelbox::kListTools) return lists;
  lists.tool_has_lists = true;
  for (uint8_t k = 0; k < keelbox::kListKinds; ++k) {
    keelbox::TListLoadedRec loaded{};
    GetLemmaMatchStopRelLoaded(tool, k, &loaded);
    lists.loaded[k] = loaded.value1 != 0;
    lists.filename[k] = platform::U16FromPtr(GetLemmaMatchStopRelFilename(tool, k));
    lists.load_option[k] = LemmaMatchStopRelLoadOption(tool, k);
  }
  lists.lemma_settings = GetLemmaListSettings(tool);
  lists.stop_settings = GetStopListSettings(tool);
  return lists;
}

// Resets both the holder's count and the shared counter of header cuts, so they start the run in
// step.
void TCorvantisholder::StartCountingHeaderCuts() {
  notes_.header_cuts = 0;
  SetTimesEndOfTextHeaderCut(0);
}

// A null snapshot is ignored. settings_ is not re-copied; the new snapshot is read the next time
// UpdateSettingsFromTextbuf runs.
void TCorvantisholder::TakeSettings(std::shared_ptr<const THolderRunSettings> taken) {
  if (taken) taken_ = std::move(taken);
}

// The holder's snapshot is preferred, then the list's own. With neither, a logic_error is thrown,
// and the display accessors below pass it on.
const THolderRunSettings& TCVBaseLemmaMatchCapableList::Taken() const {
  if (const THolderRunSettings* holders = Patrao ? Patrao->TakenSettings() : nullptr) return *holders;
  if (!own_taken_) throw std::logic_error("a list with neither its holder's settings nor its own");
  return *own_taken_;
}

uint8_t TCVBaseLemmaMatchCapableList::DisplayWordsPerMillion() const {
  return Taken().display.words_per_million;
}

bool TCVBaseLemmaMatchCapableList::LemmaHeadWordFreqOnly() const {
  return Taken().display.lemma_head_word_freq_only;
}

bool TCVBaseLemmaMatchCapableList::ColoursPercentages() const { return Taken().display.colour_percentages; }

int32_t TCVBaseLemmaMatchCapableList::PercentageColour(uint32_t rounded) const {
  return Taken().display.PercentageColour(rounded);
}

bool LemmaOmitHeadWordInUse(const THolderRunSettings& taken) { return taken.display.lemma_omit_head_word; }

namespace {

// The favourite languages now. None loaded yet: the favourites file's, read
// for the run alone (the process's list and the store are left as they are,
// for the host to load).
std::vector<rt::Tfixed_lang_details32> FavouriteLanguagesNow() {
  std::vector<rt::Tfixed_lang_details32> list;
  rt::Tfixed_lang_details32 lang{};
  for (int i = 0; rt::LinguasCorvan().GetALingua(i, lang); ++i) list.push_back(lang);
  if (!list.empty()) return list;
  // A zero-filled buffer of kPathLen * 2 units. A length that is not positive or that fills the
  // buffer counts as no file, and the name is trimmed to the length returned.
  std::u16string name(keelbox::kPathLen * 2, u'\0');
  const int32_t n = GetFavouriteLanguagesFilename(name.data(), static_cast<int32_t>(name.size()));
  if (n <= 0 || static_cast<size_t>(n) >= name.size()) return list;
  name.resize(static_cast<size_t>(n));
  rt::TLinguaCorvan file;
  if (!file.LoadedFromFile(platform::ToUtf8(name))) return list;
  for (int i = 0; file.GetALingua(i, lang); ++i) list.push_back(lang);
  return list;
}

}  // namespace

// Snapshots the word-list and index settings, the collocate horizons from the concordance record,
// the text settings and the favourite languages.
TWordlistSettingsTaken TWordlistSettingsTaken::FromStore() {
  TWordlistSettingsTaken taken;
  GetWordlistSettings(&taken.wordlist);
  GetWordlistIndexSettings(&taken.index);
  keelbox::TConcSettingsRec32 conc{};
  GetConcSaveRec(&conc);
  std::copy(std::begin(conc.CollocHorizons), std::end(conc.CollocHorizons), taken.collocate_horizons);
  GetTextSettings(&taken.text);
  taken.favourite_languages = FavouriteLanguagesNow();
  return taken;
}

std::shared_ptr<const THolderRunSettings> THolderRunSettings::FromStore(uint8_t tool) {
  auto taken = std::make_shared<THolderRunSettings>();
  taken->settings.ReadFromStore();
  // When no text settings can be got, a zeroed record is used with language number 0x0409 and "<"
  // and ">" as the tags to ignore.
  if (!GetTextSettings(&taken->settings.ftextsettings)) {
    taken->settings.ftextsettings = keelbox::TTextsett_rec32{};
    taken->settings.ftextsettings.lang.language = 0x0409;
    taken->settings.ftextsettings.ignore_tags.opening[0] = u'<';
    taken->settings.ftextsettings.ignore_tags.closing[0] = u'>';
  }
  GetConcSaveRec(&taken->concord);
  GetKeywordsSettings(tool, &taken->keywords);
  GetKeywordsDatabaseSettings(&taken->keyword_database);
  keelbox::TRulerPlotWordCloudColoursRec ruler{};
  GetRulerPlotWordCloudFeatures(&ruler);
  taken->ruler_segments = ruler.ruler_segments;
  taken->fast_minimal = GetFastMinimalProcessing(tool) != 0;
  taken->timeline_wanted = GetCarryoutProcedureTagBoolean(kTimelineMenuItem) != 0;
  taken->lists = ListsInUseNow(tool);
  // Held by shared_ptr, so copies of the snapshot, like the one the constructor makes, share one
  // record. A change by SetIndexSettingsInUse is seen through all of them.
  taken->wordlist_settings = std::make_shared<TWordlistSettingsTaken>(TWordlistSettingsTaken::FromStore());
  taken->display = TDisplaySettings::FromStore();
  taken->text_markers = TextMarkerSettingsFromStore();
  return taken;
}

// Copies out the first favourite whose LCID matches; on false, lang is left as it was.
bool FavouriteLanguageInUse(const THolderRunSettings& taken, uint32_t lcid, rt::Tfixed_lang_details32& lang) {
  for (const rt::Tfixed_lang_details32& f : taken.wordlist_settings->favourite_languages)
    if (static_cast<uint32_t>(f.LCID) == lcid) {
      lang = f;
      return true;
    }
  return false;
}

keelbox::TWordlist_settings_rec WordlistSettingsInUse(const THolderRunSettings& taken) {
  return taken.wordlist_settings->wordlist;
}

keelbox::TWordlist_index_settings_rec IndexSettingsInUse(const THolderRunSettings& taken) {
  return taken.wordlist_settings->index;
}

keelbox::TTextsett_rec32 TextSettingsInUse(const THolderRunSettings& taken) {
  return taken.wordlist_settings->text;
}

void CollocateHorizonsInUse(const THolderRunSettings& taken, int16_t (&horizons)[2]) {
  std::copy(std::begin(taken.wordlist_settings->collocate_horizons),
            std::end(taken.wordlist_settings->collocate_horizons), horizons);
}

// Writes the index settings both to the store and into the shared snapshot record, even though the
// snapshot is reached through a const reference.
void SetIndexSettingsInUse(const THolderRunSettings& taken,
                           const keelbox::TWordlist_index_settings_rec& settings) {
  SetWordlistIndexSettings(&settings);
  taken.wordlist_settings->index = settings;
}

bool TCorvantisholder::IsLMSRListNeeded(uint8_t option) { return IsLMSRListNeeded(option, ListsInUse()); }

bool TCorvantisholder::IsLMSRListNeeded(uint8_t option, const TListsInUse& lists) {
  // An option outside the list kinds, or a tool without lists, gives false without asking for a
  // count.
  if (!lists.tool_has_lists || option >= keelbox::kListKinds) return false;
  const int32_t count =
      rt::LMSRWordCountLoadingIfEmpty(LemMatchStopRelHolder, option, lists.loaded[option],
                                      lists.filename[option], lists.load_option[option] ? 1 : 0);
  return count > 0;
}

void TCorvantisholder::CheckWhetherLMSRListNeeded() { CheckWhetherLMSRListNeeded(ListsInUse()); }

// The results are discarded; what matters is the counting call made for each kind.
void TCorvantisholder::CheckWhetherLMSRListNeeded(const TListsInUse& lists) {
  for (uint8_t k = 0; k < keelbox::kListKinds; ++k) IsLMSRListNeeded(k, lists);
}

bool TCorvantisholder::Using_List(uint8_t option) { return Using_List(option, ListsInUse()); }

bool TCorvantisholder::Using_List(uint8_t option, const TListsInUse& lists) {
  // Requires the list to be loaded and the holder to have at least one word for it; the lemma
  // stage is set first.
  if (!lists.tool_has_lists || option >= keelbox::kListKinds) return false;
  // A lemma pass compares its stage with the one the user chose for the tool.
  if (option == rt::lmsrLemma)
    LemMatchStopRelHolder.SetLemmaStage(static_cast<uint8_t>(lists.lemma_settings));
  return lists.loaded[option] && LemMatchStopRelHolder.WordCount(option) > 0;
}

// Scans the whole stop list comparing upper-cased forms in the text language: "The" matches a
// stored "the" or "THE".
bool TCorvantisholder::InStoplist(const std::u16string& str) {
  const std::u16string key = platform::UpperCasedWord(str, TextSettingsLCID());
  for (int32_t i = 0; i < LemMatchStopRelHolder.GetStoplistWordCount(); ++i)
    if (platform::UpperCasedWord(LemMatchStopRelHolder.GetStoplistWord(i), TextSettingsLCID()) == key)
      return true;
  return false;
}

// An empty set never matters. A set holding only the sorted bit matters only while prompting after
// a sort is on, and any other set, such as sorted plus another bit, always matters.
bool TCorvantisholder::DoesListModifiedMatter(rt::TListModifications_Set aListModSet) {
  if (aListModSet == 0) return false;
  if (aListModSet == rt::ModBit(rt::lmSorted)) return GetNoPromptAfterSort() == 0;
  return true;
}

void TCorvantisholder::StartProcessUsingTextTagHandler() {
  if (text_tag_handler_) text_tag_handler_->ClearBeforeMulti_fileProcessing();
}

void TCorvantisholder::HandleScriptProgress(int32_t n, int32_t out_of) {
  // The pair goes into a shared slot before the code is posted, so the receiver finds it there
  // when the code arrives.
  const TTemp2Longint pair{n, out_of};
  SetTemp2Longint(&pair);
  PostCodeToOwnWindow(kCodeScriptProgress);
}

bool TCorvantisholder::SetProgressShowProc(TShowProgressNOutOfandMessageProc callback) {
  ShowProgressNOutOfandMessageProc = std::move(callback);
  // Always reports success.
  return true;
}

// Marks the current tool's settings as altered; the argument is not used.
void TCorvantisholder::UpdateCVShell(int32_t) { SetSettingsAlteredByTool(rt::current_tool_var(), 1); }

void TCorvantisholder::WarnAboutMixedFormats() {
  // One format or none needs no warning.
  if (notes_.TotalCVFormats() <= 1) return;
  const std::u16string text = std::u16string(rt::msg::kConvertIntoUnicode) + u" (" +
                              rt::FormatText(rt::msg::kMixedFormats, {notes_.TotalCVFormatStrs()}) + u")";
  Log(text);
  // Always logged. Export runs and runs without messages get a note instead of a dialog.
  if (IsAPIRun || rt::RunWithoutMessages())
    notes_.AddOneDuringMainComputationNote(text);
  else
    platform::ShowDialog(platform::DialogKind::Warning, text, rt::msg::kUnicodeCaption);
}

// Same handling as the mixed-format warning, with a question dialog outside export or silent runs.
void TCorvantisholder::WarnTooManyFilesInZipfile(int32_t n) {
  const std::u16string text =
      rt::FormatText(rt::msg::kTooManyFilesInZip, {n}) + u": " + std::u16string(rt::msg::kZipInSections);
  Log(text);
  if (IsAPIRun || rt::RunWithoutMessages())
    notes_.AddOneDuringMainComputationNote(text);
  else
    platform::ShowDialog(platform::DialogKind::Question, text, rt::msg::kZippingCaption);
}

void TCorvantisholder::TryToSetAMenuItemChecked(int32_t n, bool Value) {
  // Numbers outside 0..kMenuItemMax are ignored.
  if (n >= 0 && n <= kMenuItemMax) SetMenuItemChecked(n, Value ? 1 : 0);
}

bool TCorvantisholder::ToolParsesSourceText() const {
  const uint8_t t = rt::current_tool_var();
  // Only tool numbers 0, 1, 3 and 4 parse source text.
  return t == 0 || t == 1 || t == 3 || t == 4;
}

std::u16string TCorvantisholder::FileInfoFilename() const {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char hhnn[8];
  std::snprintf(hhnn, sizeof hhnn, "%02d%02d", tm.tm_hour, tm.tm_min);
  std::u16string base =
      !results_file_.OpenedFilename.empty() ? results_file_.OpenedFilename : results_file_.SuggestedFilename;
  // For an unopened file, the suggested name goes into the tool's last opened folder, or its
  // default folder, with "/" added when the folder lacks one.
  if (results_file_.OpenedFilename.empty()) {
    const uint8_t tool = rt::current_tool_var();
    std::u16string folder =
        tool < keelbox::kMainTools ? platform::U16FromPtr(GetLastOpenedFolder(tool)) : u"";
    if (folder.empty()) folder = platform::U16FromPtr(GetDefaultFolder(tool));
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
    base = folder + base;
  }
  const size_t slash = base.find_last_of(u"/\\");
  const size_t dot = base.find_last_of(u'.');
  // Only an extension after the last slash is removed, so dots in folder names stay.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) base.erase(dot);
  return rt::FormatText(u"%s_FileInfo.txt", {base + u"(" + platform::FromUtf8(hhnn) + u")"});
}

// Writes the numbered found and missing names to the info file and returns its name, or an empty
// string when writing fails.
std::u16string TCorvantisholder::CopyFilenamesInfoToNotepad(
    const std::vector<std::pair<std::u16string, bool>>& TextFiles) {
  std::vector<std::u16string> found, missing;
  for (size_t i = 0; i < TextFiles.size(); ++i)
    (TextFiles[i].second ? found : missing)
        .push_back(Num(static_cast<int64_t>(i) + 1) + u"\t" + TextFiles[i].first);
  std::u16string text = rt::FormatText(kNFoundHeading, {static_cast<int64_t>(found.size())}) + u"\r\n";
  for (const auto& l : found) text += l + u"\r\n";
  text += rt::FormatText(kXNotFound, {static_cast<int64_t>(missing.size())}) + u"\r\n";
  for (const auto& l : missing) text += l + u"\r\n";
  const std::u16string name = FileInfoFilename();
  // UTF-16 little-endian with a byte order mark: each unit is written as its low byte, then its
  // high byte.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  if (!platform::WriteFileAtomically(platform::ToUtf8(name), bytes)) return {};
  return name;
}

// Starts with a space and lists each group's contexts separated by commas, dropping the final
// comma: two between-contexts x and y give " only if: x,y".
std::u16string TCorvantisholder::SelectingOrCuttingTextFiles() const {
  std::u16string out = u" ";
  auto context_text = [](const keelbox::TTextSelectContext& c) {
    // The context bytes are read as UTF-16 units, half as many as the bytes.
    return Bounded(reinterpret_cast<const char16_t*>(c.bytes), sizeof c.bytes / 2);
  };
  auto trim_comma = [&out] {
    if (!out.empty() && out.back() == u',') out.pop_back();
  };
  if (GetTextSelectingBetween()) {
    out += u"only if: ";
    for (int16_t i = 1; i <= keelbox::kBetweenContexts; ++i) {
      keelbox::TTextSelectContext c{};
      GetTextSelectBetweenContext(i, &c);
      out += context_text(c) + u",";
    }
    trim_comma();
  }
  if (GetTextSelectingWithin()) {
    out += u"parts: ";
    for (int16_t i = 1; i <= keelbox::kWithinContexts; ++i) {
      keelbox::TTextSelectContext c{};
      GetTextSelectWithinContext(i, &c);
      out += context_text(c) + u",";
    }
  }
  trim_comma();
  return out;
}

rt::TDrawGridDataRec TCorvantisholder::AStatsFilenameDataRec(rt::TCVBaseDataClass* aList, int32_t TheCol,
                                                             int32_t TheRow) {
  rt::TDrawGridDataRec cell;
  cell.col = TheCol;
  cell.row = TheRow;
  auto* stats = dynamic_cast<TCVStatsList*>(aList);
  // While busy, or for a list that is not a stats list, the cell carries only its column and row.
  if (rt::Global_Busy_Dont_Show_Data() || !stats) return cell;
  // Row 0 is the heading row. Data rows are shifted by one, so grid row 1 shows entry 0, and rows
  // past the entries give the bare cell.
  if (TheRow == 0) return stats->GetTopRowDataRec(TheCol);
  if (stats->forbid_data_cells) return cell;
  int32_t row = TheRow - 1;
  if (row < 0 || row >= stats->EntryCount()) return cell;
  return stats->DrawgridDataRec(TheCol, row, kFilenamesGridKind);
}

// After the language changes, the holder and every list are given the new language number.
void TCorvantisholder::SetTextSettings_Language(const keelbox::TTextsett_rec32& rec) {
  settings_.SetTextSettings_Language(rec);
  SetCVBaseListsLCIDToTextSettingsLCID();
}

void TCorvantisholder::SetCVBaseListsLCIDToTextSettingsLCID() {
  SetLCID(TextSettingsLCID());
  for (int32_t i = 0; i < fCVBaseLists.Count(); ++i)
    if (TCVBaseLemmaMatchCapableList* list = fCVBaseLists.Get(i)) list->SetLCID(TextSettingsLCID());
}

// ---- free routines ----
void FinishTextStatsDeviations(TOne_text_stats_rec& stats) {
  // Turns each value into sqrt(value / (n - 1)): a value of 18 with count 3 gives sqrt(9) = 3. A
  // count of 0 or 1, or a value of 0 or less, gives 0.
  auto finish = [](int32_t n, float& sd) {
    sd = n > 1 && sd > 0 ? static_cast<float>(std::sqrt(static_cast<double>(sd) / (n - 1))) : 0.0f;
  };
  // All four text units and the standardised type/token ratio are finished the same way.
  TText_stats_rec* units[] = {&stats.sentences, &stats.paragraphs, &stats.headings, &stats.sections};
  for (TText_stats_rec* u : units) {
    float sd = u->sd;
    finish(u->count, sd);
    u->sd = sd;
  }
  float sd = stats.sttr_sd;
  finish(stats.sttr_count, sd);
  stats.sttr_sd = sd;
}

void SetProgressSampleText(int32_t n, const std::u16string& text) { rt::SetProgressSample(n, text); }

}  // namespace cv
