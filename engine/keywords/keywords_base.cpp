#include "engine/keywords/keywords_base.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/cvm/batch_save_zip.h"
#include "engine/cvm/results_file_parts.h"
#include "engine/texts/multi_tool_base.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/dialogs.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "runtime/stoppable_sort.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

constexpr size_t kLanguagePartBytes = 1040;
// Entries larger than this are not read from a zip of word lists.
constexpr uint64_t kMaxKWZipEntryBytes = uint64_t{1} << 31;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::SteadyNow().time_since_epoch())
      .count();
}

using rt::Num;

template <size_t N>
void PutText(char16_t (&field)[N], const std::u16string& text) {
  const size_t n = std::min(text.size(), N - 1);
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : u'\0';
}

template <size_t N>
std::u16string GetText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::u16string(field, n);
}

std::u16string FileNamePart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string WithoutExtension(const std::u16string& name) {
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

keelbox::TTextsett_rec32 StoreTextSettings() {
  keelbox::TTextsett_rec32 t{};
  GetTextSettings(&t);
  return t;
}

void CopyLanguagePart(keelbox::TCV_keywords_settings_type32& to, const keelbox::TTextsett_rec32& from) {
  static_assert(sizeof(keelbox::TTextsett_rec32) >= kLanguagePartBytes);
  std::memcpy(&to, &from, kLanguagePartBytes);
}

// Moves every row of a list to another holder.
void Rehome(rt::TCVBaseDataClass& l, rt::TCVBaseHolder* h) {
  l.Patrao = h;
  for (int32_t i = 0; i < l.EntryCount(); ++i) l.Put(i, l.Put(i, nullptr));
}

bool PlainFileExists(const std::u16string& name) {
  platform::FileInfo info;
  return !name.empty() && platform::GetFileInfo(platform::ToUtf8(name), info) && !info.is_directory;
}

double FileDate(const std::u16string& name) {
  platform::FileInfo info;
  return platform::GetFileInfo(platform::ToUtf8(name), info) ? info.modified : 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------
T_WholeKeywordsHolder::T_WholeKeywordsHolder(TGetCentreOfMainFormEvent AOnCentreOfMainForm,
                                             TOnMainListEntriesKnown AOnMainEntriesKnown,
                                             std::shared_ptr<TTextTagHandler> aTextTagHandler,
                                             std::shared_ptr<TTagsToTranslateList> aTagsToTranslateList,
                                             std::shared_ptr<const THolderRunSettings> ARunTaken)
    : TCorvantisholder(std::move(AOnCentreOfMainForm), std::move(AOnMainEntriesKnown), nullptr,
                       std::move(aTextTagHandler), std::move(aTagsToTranslateList), ARunTaken) {
  // A holder an export makes gets its run's options from the export.
  if (!ARunTaken) PlotSearch.concord = ConcordSearchOptionsNow(rt::current_tool_var());
  rt::ClearStopStateAtRunStart();
  ResultsFile().MainFile.list_type = kKeyWordListType;
  MakeOwnLists();
  fKWList()->KWSettings = Taken()->keywords;
  fmax_link_span = fKWList()->KWSettings.max_link_span;
  fmin_link_span = fKWList()->KWSettings.min_link_span;
  CopyLanguagePart(fKWList()->KWSettings, Settings().ftextsettings);
  ClearBaseLists();
}

T_WholeKeywordsHolder::~T_WholeKeywordsHolder() {
  CVBaseLists().Clear();
  // In reverse file order: the lists made from the key-word list first.
  FreeSectionLists(FileSections(), *this);
  ref_list_.reset();
}

void T_WholeKeywordsHolder::FreeListRowsWithYields() {
  if (ref_list_) ref_list_->FreeAllRowsWithYields();
  if (fKWList()) fKWList()->FreeAllRowsWithYields();
  rt::FreeRowsWithYields(rows_left_by_stop_, rt::kPacedYieldNeverStops);
  rt::ClearWithYields(keys_left_by_stop_);
  if (plots_left_by_stop_) std::exchange(plots_left_by_stop_, nullptr)();
}

void T_WholeKeywordsHolder::KeepRowsLeftByStop(T_WholeWordlistHolder& read) {
  LeaveRowsToNextRun(read.TakeRowsLeftByStop());
}

void T_WholeKeywordsHolder::FreeStudyLists(T_WholeWordlistHolder& study) {
  if (rt::StopRequested()) study.LeaveListRowsToLaterFree();
  KeepRowsLeftByStop(study);
  study.FreeListRowsWithYields();
}

void T_WholeKeywordsHolder::LeaveKeysToNextRun(std::set<std::u16string> keys) {
  if (keys_left_by_stop_.empty())
    keys_left_by_stop_.swap(keys);
  else
    keys_left_by_stop_.merge(keys);
}

void T_WholeKeywordsHolder::LeaveRowsToNextRun(std::vector<rt::TCVRowPtr> rows) {
  if (rows_left_by_stop_.empty())
    rows_left_by_stop_.swap(rows);
  else
    rows_left_by_stop_.insert(rows_left_by_stop_.end(), std::make_move_iterator(rows.begin()),
                              std::make_move_iterator(rows.end()));
}

void T_WholeKeywordsHolder::ClearBaseLists() {
  TCorvantisholder::ClearBaseLists();
  // The file's lists, then the lists inside two of them.
  std::vector<TCVBaseLemmaMatchCapableList*> lists = SectionLists(FileSections(), *this);
  lists.push_back(fKWDBList() ? fKWDBList()->fShowingAssociatesList.get() : nullptr);
  lists.push_back(fKWList() ? fKWList()->fKWStats.get() : nullptr);
  for (TCVBaseLemmaMatchCapableList* l : lists)
    if (l) CVBaseLists().Add(l, fOnGetCentreOfMainForm);
  ResetGridHeadings();
}

std::unique_ptr<TKeyWordList> T_WholeKeywordsHolder::TakeKWList() {
  if (fKWList()) kept_settings_ = fKWList()->KWSettings;
  // The database list must not keep pointing at statistics that leave.
  if (fKWDBList()) fKWDBList()->SetStatsList(nullptr);
  std::unique_ptr<TKeyWordList> taken = std::move(fKWList());
  ClearBaseLists();
  return taken;
}

void T_WholeKeywordsHolder::SetKWsToThis(std::unique_ptr<TKeyWordList> aKWList) {
  fKWList() = std::move(aKWList);
  source_text_name_.clear();
  if (fKWList()) fKWList()->SetHolder(this);
  if (fKWDBList()) fKWDBList()->SetStatsList(fKWList() ? fKWList()->fKWStats.get() : nullptr);
  ClearBaseLists();
}

keelbox::TCV_keywords_settings_type32 T_WholeKeywordsHolder::KWSettings() const {
  return fKWList() ? fKWList()->KWSettings : kept_settings_;
}

TOne_text_stats_rec T_WholeKeywordsHolder::Overall_stats() const {
  if (fKWList() && fKWList()->fKWStats) return fKWList()->fKWStats->Overall_stats;
  return TOne_text_stats_rec();
}

TBatchProceduresRec& T_WholeKeywordsHolder::Batch() {
  return BatchProcedures ? *BatchProcedures : own_batch_;
}

std::unique_ptr<T_WholeWordlistHolder> T_WholeKeywordsHolder::NewWordlistHolder() {
  // The lists it reads take the settings of this holder's run.
  auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, TextTagHandlerShared(),
                                                   TextTranslateTagHandlerShared(), Taken());
  h->IsAPIRun = IsAPIRun;
  return h;
}

// ---------------------------------------------------------------------------
// The run.
TCVComputeResultRec T_WholeKeywordsHolder::ComputeKWs(const std::vector<std::u16string>& fnames,
                                                      const std::u16string& ref_corpus_name,
                                                      const std::u16string& batch_filename,
                                                      TBatchMode ABatchMode, uint8_t Ahandle_amount,
                                                      rt::TCorvantisList AListType,
                                                      bool can_warn_about_consistency) {
  (void)batch_filename;
  TCVComputeResultRec result;
  if (!fKWList()) return result;
  counters_.languages_warned = false;
  FailureMessage.clear();
  run_started_ms_ = NowMs();
  rt::ClearStopStateAtRunStart();
  const TBatchMode mode = std::min<TBatchMode>(ABatchMode, 2);
  quit_ = false;

  // The run reads the settings the holder took, to its end (its lemma and
  // stop lists too).
  CheckWhetherLMSRListNeeded();
  Notes().fTotalFilesToProcess = static_cast<int32_t>(fnames.size());
  CheckAllFnamesForZippedEntries(fnames);
  fKWList()->KWSettings = Taken()->keywords;
  CopyLanguagePart(fKWList()->KWSettings, Settings().ftextsettings);

  result.OK = !fnames.empty() && PlainFileExists(fnames[0]) && PlainFileExists(ref_corpus_name);
  if (!result.OK) {
    result.insufficient_texts = true;
    result.refusal =
        fnames.empty() ? rt::TRefusal("no study file given") : rt::FileToReadRefusal("study file", fnames[0]);
    if (!result.refusal) result.refusal = rt::FileToReadRefusal("reference file", ref_corpus_name);
    return result;
  }
  counters_.lists_read = counters_.lists_computed = counters_.text_sheets = 0;
  counters_.words_considered = counters_.words_ignored = 0;
  ref_corpus_and_KW_mismatch = 0;
  total_study_texts_ = 0;
  const rt::TBusyDontShowData busy(true, false);
  // False when the run ended before the key words were computed.
  const bool computed = rt::Guarded(
      [&] {
        const rt::TDone reference = ReadReferenceWordlist(ref_corpus_name, fnames);
        result.OK = reference.Or(false);
        if (reference.Refused()) result.refusal = reference.Refusal();
        if (!result.OK || rt::global_panic_state() >= 2) {
          result.suspended = rt::global_panic_state() >= 2;
          return false;
        }
        std::vector<std::u16string> names;
        std::vector<TKWSummaryRow> summary;
        TKWExcelTree tree(&summary, GetLCID());

        ResetGridHeadings();
        fKWList()->fKWStats->Clear();

        for (const std::u16string& name : fnames) {
          if (!result.OK || rt::global_panic_state() != 0 || quit_ ||
              counters_.lists_computed >= kMaxKeyWordListsPerRun)
            continue;
          if (IsAZipFile(name)) {
            if (!RunZippedInput(name, mode, Ahandle_amount, can_warn_about_consistency, tree, names)) {
              result.zip_failure = true;
              result.OK = false;
            }
            if (result.OK && mode >= 2 && AListType == kKeyWordListType && Batch().Zip_Too)
              result.OK = BatchZipFromTempDir(*this, Batch(), u".kws", WithoutExtension(FileNamePart(name)),
                                              static_cast<int32_t>(names.size()));
            continue;
          }
          if (IsAPIRun) HandleScriptProgress(counters_.lists_read, Notes().fTotalFilesToProcess);
          rt::MyYieldProcess();
          auto study = NewWordlistHolder();
          // A stop asked for while the study list was read ends the run; the
          // rows read so far go with this holder's lists. The first study
          // list left unread is the run's refusal when no list gives key
          // words.
          std::optional<rt::TRefusal> unread = rt::FileToReadRefusal("study file", name);
          if (!unread) {
            const T2_BooleanRec read = study->ReadWholeFromFile(name, kWordlistFileTool);
            if (!read.read_ok) unread = ReadRefusal("study file", name, read, "word list");
          }
          if (!unread && !rt::StopRequested())
            ComputeOneStudyHolder(*study, name, FileDate(name), mode, Ahandle_amount,
                                  can_warn_about_consistency, tree, names);
          else if (unread && !result.refusal && !rt::StopRequested())
            result.refusal = std::move(unread);
          // A study list left unread or unused goes too.
          FreeStudyLists(*study);
          if (mode == 0 && !rt::RunWithoutMessages() && !quit_ && fKWList()) {
            const keelbox::TCV_keywords_settings_type32& k = fKWList()->KWSettings;
            if (k.lemma_processing_incomplete && !k.full_lemma_processing)
              platform::ShowDialog(platform::DialogKind::Warning,
                                   u"Lemma forms were left out (no full lemma processing).");
            if (k.handle_amount == 0 && k.percent_found < 50)
              platform::ShowDialog(
                  platform::DialogKind::Warning,
                  u"Only " + Num(k.percent_found) + u"% of the words were found in the reference corpus.");
          }
        }

        if (mode == 0) {
          StartStandardNotes(0, kKeyWordListType, u"key words list",
                             u"based on " + Num(total_study_texts_) + u" text files");
          fKWList()->ListModifications = rt::ModBit(3);
        }
        // A stop asked by the host (stop state 2 or more) suspends the run as
        // the user's answer to the mismatch question does.
        result.suspended = quit_ || rt::global_panic_state() >= 2;
        if (result.OK && Using_List(0)) {
          const bool cs = ListsInUse().LemmasCaseSensitive();
          // A lemma list chosen for the "while" stage joins the finished key
          // words (one chosen for stage 0 joined them before the cut, inside
          // each computation). The join sorts the list by word to find its
          // forms; the key words then go back to the order the computation
          // gave them.
          const int32_t sorted_on = fKWList()->SortColumn;
          fKWList()->CheckLemmas(LemMatchStopRelHolder, waoWhile, cs, false);
          if (fKWList()->EntryCount() > 1) fKWList()->DoASort(sorted_on, 0, fKWList()->EntryCount() - 1);
        }
        if (AListType == kKeyWordListType && rt::global_panic_state() <= 1 && mode == 1 && Batch().Zip_Too &&
            result.OK && !result.suspended)
          result.OK = BatchZipFromTempDir(*this, Batch(), u".kws", Batch().ZipShortFilename,
                                          static_cast<int32_t>(names.size()));
        if (result.OK && !result.suspended && mode >= 1 && ExcelFileAssigned()) {
          tree.Do_In_Order_Freq();
          WriteSummaryWorkbook(summary);
        }
        // A run that made no key words at all did not succeed.
        if (result.OK && counters_.lists_computed == 0) result.OK = false;
        return true;
      },
      [&](const std::exception& e) {
        result.OK = rt::Failed("T_WholeKeywordsHolder::ComputeKWs", e);
        return true;
      });
  if (!computed) return result;
  result.TextFormat = fKWList() ? fKWList()->GetTextFormat() : 0;
  return result;
}

rt::TDone T_WholeKeywordsHolder::ReadReferenceWordlist(const std::u16string& ref_name,
                                                       const std::vector<std::u16string>& fnames) {
  auto rh = NewWordlistHolder();
  counters_.ref_lcid = 0;
  rt::MyYieldProcess();
  T2_BooleanRec read = rh->ReadWholeFromFile(ref_name, kWordlistFileTool);
  read.read_ok = read.read_ok && rh->MainWordlist() != nullptr;
  const bool ok = read.read_ok;
  // The rows of a read a stop ended go with this holder's lists, not now.
  KeepRowsLeftByStop(*rh);
  if (ok) {
    Settings().SetTextSettings(rh->Settings().ftextsettings);
    counters_.ref_lcid = rh->TextSettingsLCID();
    fKWList()->SetUnicode(rh->MainWordlist()->GetTextFormat() == rt::kTextFormatUnicode);
    EnsureAlphabeticalAscendingSort(*rh->MainWordlist());
    fKWList()->GetRunningWordsIntoSettings(rh.get(), 1, KWRunSettings().recompute_tokens);
    ref_list_ = rh->Exchange(kWordListType, nullptr);
    Rehome(*ref_list_, this);
    SetLCID(rh->GetLCID());
    std::u16string study = fnames.empty() ? u"" : fnames[0];
    if (fnames.size() > 1) {
      std::u16string rest;
      for (size_t i = 1; i < fnames.size() && rest.size() < 200; ++i)
        rest += (i > 1 ? u"," : u"") + fnames[i];
      study += u"," + rest.substr(0, 200);
    }
    PutText(fKWList()->KWSettings.study_wordlist, study.substr(0, 222));
    PutText(fKWList()->KWSettings.reference_corpus, ref_name);
  } else {
    std::u16string msg;
    if (rt::RunWithoutMessages()) {
      FailureMessage = u"Failed to read " + ref_name;
    } else {
      if (!PlainFileExists(ref_name))
        msg = u"Failed to find " + ref_name;
      else if (!IsAToolFileOfType(ref_name, kWordlistFileTool))
        msg = ref_name + u" is not a valid data file";
      else
        msg = u"Failed to read " + ref_name;
      platform::ShowDialog(platform::DialogKind::Error, msg);
    }
  }
  if (ok || rt::StopRequested()) return ok;
  return ReadRefusal("reference file", ref_name, read, "word list");
}

bool T_WholeKeywordsHolder::ComputeOneStudyHolder(T_WholeWordlistHolder& study, const std::u16string& name,
                                                  double date, TBatchMode mode, uint8_t handle_amount,
                                                  bool can_warn, TKWExcelTree& tree,
                                                  std::vector<std::u16string>& names) {
  if (!ref_list_ || !fKWList()) return false;
  counters_.lists_read += 1;
  CopyLanguagePart(fKWList()->KWSettings, study.Settings().ftextsettings);
  const uint8_t r = ComputeKeyWordsForOneWordList(
      name, counters_.lists_read, *fKWList(), *this, tree, *ref_list_, study, mode, date, handle_amount,
      can_warn, [this](TBatchMode m) { PlotStep(m); }, ref_corpus_and_KW_mismatch, total_study_texts_, quit_);
  FreeStudyLists(study);
  // A computation the host stopped may have left its plots part made: it
  // does not count as computed.
  if (r == 0 || rt::StopRequested()) return false;
  names.push_back(FileNamePart(GetText(fKWList()->KWSettings.source_filename)));
  counters_.lists_computed += 1;
  return true;
}

bool T_WholeKeywordsHolder::RunZippedInput(const std::u16string& zip_name, TBatchMode mode,
                                           uint8_t handle_amount, bool can_warn, TKWExcelTree& tree,
                                           std::vector<std::u16string>& names) {
  auto zip = platform::ZipArchive::Open(platform::ToUtf8(zip_name), platform::ZipArchive::Mode::Read);
  if (!zip) return false;
  const int64_t n = zip->EntryCount();
  bool result = false;
  if (mode >= 1 && Batch().OnBatchFileNameAndMaxN)
    Batch().OnBatchFileNameAndMaxN(Batch().ZipShortFilename, u"creating", Notes().fTotalFilesToProcess);
  rt::MyYieldProcess();
  for (int64_t i = 0; i < n; ++i) {
    if (counters_.lists_computed >= kMaxKeyWordListsPerRun || quit_ || rt::global_panic_state() != 0) break;
    rt::MyYieldProcess();
    platform::ZipEntryInfo info;
    if (!zip->EntryDetails(i, info) || info.is_directory) continue;
    // The header first, and the whole entry only when it is a word list of
    // the word-list tool: an entry of anything else, however large it
    // unpacks, costs its first bytes.
    rt::TCheckSignature h{};
    size_t got = 0;
    if (!ReadZipEntryHeader(*zip, i, h, got)) {
      result = false;
      continue;
    }
    if (got == 0) continue;
    // The same signature test as for a file.
    if (got < sizeof h || h.signature != rt::CurrentSignature(kWordlistFileTool) || h.signature == 0 ||
        rt::DiskFileType(h) != kWordListType) {
      result = false;
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!zip->Extract(i, kMaxKWZipEntryBytes, bytes) || bytes.size() < sizeof h) {
      result = false;
      continue;
    }
    rt::MyYieldProcess();
    auto study = NewWordlistHolder();
    platform::MemoryStream s(std::move(bytes));
    s.Seek(static_cast<int64_t>(sizeof h));
    study->ResultsFile().fCheck = h;
    if (!study->ReadWholeFromStream(s).ok() || !study->MainWordlist()) {
      KeepRowsLeftByStop(*study);
      result = false;
      continue;
    }
    if (!rt::StopRequested())
      result = ComputeOneStudyHolder(*study, platform::FromUtf8(info.name), info.modified, mode,
                                     handle_amount, can_warn, tree, names);
    FreeStudyLists(*study);
    if (rt::StopRequested()) break;
  }
  return result;
}

TKWRunSettings T_WholeKeywordsHolder::KWRunSettings() const { return KWRunSettingsOf(*Taken()); }

bool T_WholeKeywordsHolder::FastMinimalProcessing() const { return Taken()->fast_minimal; }

void T_WholeKeywordsHolder::PlotStep(TBatchMode mode) {
  for (int slot = 0; slot < rt::kProcessTimeSlots; ++slot) rt::SetProcessTimeMs(slot, 0);
  rt::SetProcessTimeMs(kKeyWordListType, NowMs() - run_started_ms_);
  if (!fKWList() || FastMinimalProcessing()) return;
  if (!PlainFileExists(SourceTextName()) && mode == 0) return;
  const int64_t started = NowMs();
  fKWList()->KWSettings.plots_computed = ComputePlots() ? 1 : 0;
  if (fKWList()->KWSettings.plots_computed) rt::SetProcessTimeMs(kKWPlotListType, NowMs() - started);
}

void T_WholeKeywordsHolder::DoStartAnExcelFile(TExcel_job_task disambiguator,
                                               TCVBaseLemmaMatchCapableList* aList) {
  TCorvantisholder::DoStartAnExcelFile(disambiguator, aList);
  if (disambiguator != exc_in_kw_batch) return;
  fBatchBook = std::make_unique<TKWBatchWorkbook>();
  while (fBatchBook->SheetCount() < 3) fBatchBook->AddSheet();
  fBatchBook->NameSheet(1, u"Frequency");
  fBatchBook->NameSheet(2, u"Alphabetical");
  fBatchBook->NameSheet(3, u"Details");
}

void T_WholeKeywordsHolder::WriteSummaryWorkbook(std::vector<TKWSummaryRow>& summary) {
  if (!fBatchBook || summary.empty()) return;
  TKWBatchWorkbook& b = *fBatchBook;
  const std::u16string titles[3] = {u"SORT: FREQUENCY", u"SORT: ALPHABETICAL", u"DETAILS"};
  for (int32_t sheet = 1; sheet <= 3; ++sheet) {
    b.SetString(sheet, 1, 1, titles[sheet - 1], TKWBatchWorkbook::kHeaderFormat);
    b.Merge(sheet, 1, 1, 4);
    if (sheet < 3) {
      b.SetString(sheet, 2, 2, u"Word", TKWBatchWorkbook::kHeaderFormat);
      b.SetString(sheet, 2, 3, u"Frequency", TKWBatchWorkbook::kHeaderFormat);
      b.SetString(sheet, 2, 4, u"Texts", TKWBatchWorkbook::kHeaderFormat);
    }
  }
  auto put = [&](int32_t sheet) {
    for (size_t i = 0; i < summary.size(); ++i) {
      const int32_t row = static_cast<int32_t>(i) + 3;
      b.SetString(sheet, row, 2, summary[i].word);
      b.SetNumber(sheet, row, 3, summary[i].freq);
      b.SetNumber(sheet, row, 4, summary[i].n_files);
    }
  };
  put(2);
  // A stop during the sort by frequency ends the run's workbook unsaved, as
  // a stop during its save does.
  rt::TPacedYield pace(rt::RunSortStopLevel());
  if (!rt::StoppableStableSort(
          summary.begin(), summary.end(),
          [](const TKWSummaryRow& a, const TKWSummaryRow& c) { return a.freq > c.freq; }, pace)) {
    fBatchBook.reset();
    return;
  }
  put(1);
  const std::u16string target = Exports().ResultsToExcelFilename;
  if (target.empty() || !b.Save(target))
    platform::ShowDialog(platform::DialogKind::Error, u"Failed to save " + target);
  fBatchBook.reset();
}

// ---------------------------------------------------------------------------
// Notes, merging, settings.
void T_WholeKeywordsHolder::AddSettingsNotes() {
  if (fKWList()) {
    keelbox::TTextsett_rec32 lang = Settings().ftextsettings;
    std::memcpy(&lang, &fKWList()->KWSettings, kLanguagePartBytes);
    SetTextSettings_Language(lang);
  }
  TCorvantisholder::AddSettingsNotes();
  if (MainListType() == kKWDatabaseListType) {
    if (!fKWDBList()) return;
    // Key-word lists that did not meet the database settings (marked -1):
    // how many, the first four by name, then where to list them all.
    std::vector<std::u16string> refused;
    for (const rt::TStringLine& f : fKWDBList()->fComputeKWDBFiles)
      if (f.object == -1) refused.push_back(f.text);
    if (!refused.empty()) {
      Notes().AddNoteDetails(fKWDBList()->DetailsOfCurrentSettings(), 1);
      Notes().Add(u"\ttotal files not meeting database settings = " +
                  Num(static_cast<int64_t>(refused.size())));
      for (size_t i = 0; i < refused.size() && i < 4; ++i) Notes().Add(u"\t\t" + refused[i]);
      if (refused.size() > 4) Notes().Add(u"\t\tetc.");
      Notes().Add(u"\t\tsaving the data as a text file can list them all");
    }
    Notes().AddNoteDetails(fKWDBList()->DetailsOfCurrentSettings(), 1);
    return;
  }
  if (!fKWList()) return;
  Notes().AddNoteDetails(fKWList()->DetailsOfCurrentSettings(), 1);
  if (fPlots()) Notes().AddNoteDetails(fPlots()->DetailsOfCurrentSettings(), 1);
  const keelbox::TCV_keywords_settings_type32& k = fKWList()->KWSettings;
  if (k.several_study_texts && counters_.words_ignored > 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.2f%% of key words ignored as not in %.1f%% of texts",
                  counters_.words_considered > 0
                      ? static_cast<double>(
                            static_cast<float>(counters_.words_ignored * 100.0 / counters_.words_considered))
                      : 0.0,
                  static_cast<double>(k.min_percent_of_texts));
    Notes().Add(u"\t" + platform::FromUtf8(buf));
  }
  if (FastMinimalProcessing()) {
    Notes().Add(u"\tminimal processing");
    return;
  }
  if (!k.several_study_texts) {
    Notes().Add(u"\tkey word links found: " + Num(fKWLinks() ? fKWLinks()->EntryCount() : 0));
    Notes().Add(u"\tclusters found: " + Num(fClusterList() ? fClusterList()->EntryCount() : 0));
    Notes().Add(u"\tplots found: " + Num(fPlots() ? fPlots()->EntryCount() : 0));
  }
}

bool T_WholeKeywordsHolder::MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename) {
  auto* other = dynamic_cast<T_WholeKeywordsHolder*>(Another);
  if (!other || other == this || !fKWList() || !other->fKWList()) return false;
  // The other's plot rows come after this holder's: their numbers, and the
  // links that name them, go past this holder's numbers.
  const int32_t plot_shift = fPlots() ? fPlots()->EntryNumbersEnd() : 0;
  if (other->fPlots() && static_cast<int64_t>(other->fPlots()->EntryNumbersEnd()) + plot_shift > INT32_MAX)
    return false;
  // So do their texts: a row's positions count the words of its own text,
  // and links never pair rows of two texts.
  const int32_t text_shift = fPlots() ? fPlots()->TextNumbersEnd() : 0;
  if (other->fPlots() && static_cast<int64_t>(other->fPlots()->TextNumbersEnd()) + text_shift > INT32_MAX)
    return false;
  // One chain whatever the holder shows: key words, text statistics, links,
  // link clusters, plots, database; the first list that refuses ends it.
  if (!fKWList()->MergeWith(other->fKWList().get())) return false;
  // The texts once, by file name; the STTR figures merge only when both
  // lists' chunks were of one size.
  TCVStatsList& mine = *fKWList()->fKWStats;
  TCVStatsList& theirs = *other->fKWList()->fKWStats;
  if (!mine.MergeWith(&theirs, mine.Overall_stats.types + theirs.Overall_stats.types,
                      mine.Overall_stats.sttr_basis, theirs.Overall_stats.sttr_basis))
    return false;
  // Links that name a row no longer there (taken out) name none from now
  // on, in both holders: the other's rows take numbers past this holder's
  // rows, and would take those too.
  if (fKWLinks()) fKWLinks()->ShiftLinkedNumbers(0);
  if (other->fKWLinks()) other->fKWLinks()->ShiftLinkedNumbers(plot_shift);
  if (other->fPlots()) other->fPlots()->ShiftEntryNumbers(plot_shift);
  if (fPlots() && other->fPlots() && other->fPlots()->EntryCount() > 0) {
    fPlots()->ShiftTextNumbers(0);
    other->fPlots()->ShiftTextNumbers(text_shift);
  }
  using Lists = std::pair<rt::TCVSister*, rt::TCVSister*>;
  for (auto [a, b] : {Lists{fKWLinks().get(), other->fKWLinks().get()},
                      Lists{fClusterList().get(), other->fClusterList().get()},
                      Lists{fPlots().get(), other->fPlots().get()}})
    if (a && b && !a->MergeWith(b)) return false;
  // A database takes the other's words with their texts renumbered to the
  // merged statistics (text k is row k - 1).
  auto holds_database = [](const T_WholeKeywordsHolder& h) {
    return h.fKWDBList() && (h.fKWDBList()->database_total_text_files > 0 || h.fKWDBList()->EntryCount() > 0);
  };
  if ((holds_database(*this) || holds_database(*other)) && fKWDBList() && other->fKWDBList() &&
      !fKWDBList()->MergeWith(other->fKWDBList().get()))
    return false;
  if (holds_database(*this)) {
    // Associates, then related clusters (the associate pass rereads the
    // settings), over every text of the merged statistics.
    fKWDBList()->ComputeAllAssociates(mine.EntryCount());
    fKWDBList()->ComputeRelatedClusters();
  }
  return TCorvantisholder::MergeWith(Another, AnothersFilename);
}

void T_WholeKeywordsHolder::UpdateSearchReplaceFilenames(const std::u16string& original,
                                                         const std::u16string& replacement) {
  TCorvantisholder::UpdateSearchReplaceFilenames(original, replacement);
  if (!fKWList()) return;
  keelbox::TCV_keywords_settings_type32& k = fKWList()->KWSettings;
  TCVStatsList* stats = fKWList()->fKWStats.get();
  // The text by its whole name (never a file at the name the field cut).
  if (!PlainFileExists(SourceTextName()) && stats && stats->EntryCount() > 0) {
    const std::u16string first = stats->Row(0)->GetDataFormatted().file_name;
    if (PlainFileExists(first)) {
      PutText(k.source_filename, first);
      KeepSourceTextName(first);
    }
  }
}

std::u16string T_WholeKeywordsHolder::WholeNameInStatistics(const std::u16string& cut) const {
  const TCVStatsList* stats = fKWList() ? fKWList()->fKWStats.get() : nullptr;
  // The list's own text is the first of its run (text 0); texts merged in
  // are numbered after it. A read sorts the rows by name, so another text
  // in the same folder may stand first.
  std::u16string first;
  for (int32_t i = 0; stats && i < stats->EntryCount(); ++i)
    if (const TCVBaseStatsEntry* r = stats->Row(i)) {
      TOne_text_stats_rec d = r->GetDataFormatted();
      if (d.file_name.compare(0, cut.size(), cut) != 0) continue;
      if (d.text_number == 0) return d.file_name;
      if (first.empty()) first = std::move(d.file_name);
    }
  return first;
}

void T_WholeKeywordsHolder::UpdateSettingsFromTextbuf(int32_t Atag, TCVBaseLemmaMatchCapableList* aList,
                                                      uint8_t AListType) {
  TCorvantisholder::UpdateSettingsFromTextbuf(Atag, aList, AListType);
  if (Atag != 233 || !fKWList()) return;
  keelbox::TCV_keywords_settings_type32 store{};
  GetKeywordsSettings(rt::current_tool_var(), &store);
  keelbox::TCV_keywords_settings_type32& k = fKWList()->KWSettings;
  k.min_cluster_freq = store.min_cluster_freq;
  k.min_link_types = store.min_link_types;
  k.max_link_positions = store.max_link_positions;
  k.min_link_strength = store.min_link_strength;
  k.min_link_span = store.min_link_span;
  k.max_link_span = store.max_link_span;
  fmax_link_span = k.max_link_span;
  fmin_link_span = k.min_link_span;
  CopyLanguagePart(k, StoreTextSettings());
  k.max_p = store.max_p;
  k.min_freq = store.min_freq;
  k.max_wanted = store.max_wanted;
  k.exclude_negative = store.exclude_negative;
  k.min_BIC = store.min_BIC;
  k.min_log_ratio = store.min_log_ratio;
}

void T_WholeKeywordsHolder::WriteSettingsToLog(bool, const std::u16string&) {
  const keelbox::TCV_keywords_settings_type32 k = KWSettings();
  rt::AddToLogFile(u"Settings:");
  rt::AddToLogFile(u"Language: " + GetText(k.lang.language_name));
  rt::AddToLogFile(u"Reference corpus: " + GetText(k.reference_corpus));
  rt::AddToLogFile(u"Source text: " + GetText(k.source_filename));
}

// ---------------------------------------------------------------------------
// Files.

// What a key-word file read fills before the holder takes it.
struct TKeywordsFileState : THolderFileState {
  TKeywordsFileParts parts;
  int32_t words_in_the_file = 0;
  std::unique_ptr<TKeyWordList> kwl;
  std::unique_ptr<TKWPlotList> plots;
  std::unique_ptr<TKWLinkList> links;
  std::unique_ptr<TKWClusterList> clusters;
  std::unique_ptr<TKWDBList> db;
};

namespace {
using H = T_WholeKeywordsHolder;
using F = TKeywordsFileState;
using P = TKeywordsFileParts;
// The read the table's log line names.
constexpr std::string_view kSectionsReader = "T_WholeKeywordsHolder::ReadWholeFromStream";

}  // namespace

const T_WholeKeywordsHolder::TFileSections& T_WholeKeywordsHolder::FileSections() {
  static const platform::Lasting<TFileSections> table("key-words sections", kSectionsReader, [] {
    std::vector<TFileSection> t;
    // The key-word list's settings, read into the fresh key-word list (made
    // before any section is read).
    TFileSection settings;
    settings.name = "the key-word settings";
    settings.write = [](H& h, platform::Stream& s) {
      keelbox::TCV_keywords_settings_type32 written = h.KWSettings();
      if (!h.ResultsFile().KWSettingsSaved(s, written)) return WroteOk(false);
      if (h.fKWList()) {
        h.fKWList()->KWSettings.settings_version = written.settings_version;
        h.fKWList()->KWSettings.lang = written.lang;
      }
      return rt::Status::OK();
    };
    settings.read = [](H& h, platform::Stream& s, F& f) {
      f.kwl->KWSettings = h.KWSettings();
      return ReadOk(h.ResultsFile().KWSettingsRead(s, f.kwl->KWSettings, f));
    };
    t.push_back(settings);

    t.push_back(TFileSection::Colours());
    t.push_back(TFileSection::Notes());
    t.push_back(TFileSection::TextSettings([](H&, F& f) {
      if (f.text_settings.max_texts <= 0) f.text_settings.max_texts = INT32_MAX;  // as SetTextSettings
      f.kwl->SetLCID(f.text_settings.lang.LanguageId());
    }));

    t.push_back(TFileSection::List<&F::kwl>(
        "the key-word list", &P::key_words, 0,
        [](H& h, F& f) {
          f.kwl = std::make_unique<TKeyWordList>(
              &h, &rt::MakeRowOf<TKeyWordEntry>,
              rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())});
        },
        nullptr,
        [](H&, platform::Stream& s, F& f) {
          if (rt::Status st = f.kwl->ReadFromStream(s); !st.ok()) return st;
          f.HasAllDataFields = !f.kwl->StoredListInfo.Has(rt::slSomeDataFieldsMissing);
          return rt::Status::OK();
        }));
    t.push_back(TFileSection::List<&F::clusters>("the link clusters", &P::key_words, 3, [](H& h, F& f) {
      f.clusters = std::make_unique<TKWClusterList>(
          &h, f.kwl.get(), rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())});
    }));
    t.push_back(TFileSection::List<&F::plots>(
        "the plots", &P::key_words, 1,
        [](H& h, F& f) {
          f.plots = std::make_unique<TKWPlotList>(
              &h, f.kwl.get(), rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())});
        },
        nullptr,
        [](H&, platform::Stream& s, F& f) {
          f.plots->ReadPlotSettingsInto(&f.plot_settings);
          rt::Status st = f.plots->ReadFromStream(s);
          f.plots->ReadPlotSettingsInto(nullptr);
          return st;
        }));
    t.push_back(TFileSection::List<&F::links>("the links", &P::key_words, 2, [](H& h, F& f) {
      f.links = std::make_unique<TKWLinkList>(
          &h, f.kwl.get(), f.plots.get(), rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())});
    }));

    // The last section of a key-word file; what the lists read say of
    // themselves is settled once it is read.
    TFileSection words;
    words.name = "the source text's word count";
    words.written_when = &P::key_words;
    words.write = [](H& h, platform::Stream& s) { return WroteOk(s.WriteValue(h.spare_words_in_the_file)); };
    words.read = [](H&, platform::Stream& s, F& f) {
      int32_t n = 0;
      if (!s.ReadValue(n)) return ReadOk(false);
      f.words_in_the_file = f.plots->spare_words_in_the_file = n;
      TKeyWordList& kwl = *f.kwl;
      kwl.KWSettings.plots_computed = f.plots->EntryCount() > 0 ? 1 : 0;
      kwl.KWSettings.links_computed = (f.links->EntryCount() > 0 || f.clusters->EntryCount() > 0) ? 1 : 0;
      kwl.fKWStats->Set1Sort(0, 1, 0);
      kwl.fKWStats->DoASort(1, 0, kwl.fKWStats->EntryCount() - 1);
      return rt::Status::OK();
    };
    t.push_back(words);

    // A database file holds the database, and no key-word list, after the
    // text settings; the database is made from the key-word list's
    // statistics.
    t.push_back(TFileSection::List<&F::db>(
        "the key-word database", &P::database, 4,
        [](H& h, F& f) { f.db = std::make_unique<TKWDBList>(&h, f.kwl->fKWStats.get()); },
        [](H& h, platform::Stream& s) {
          return h.fKWDBList() ? h.fKWDBList()->SaveToStream(s) : WroteOk(false);
        },
        [](H&, platform::Stream& s, F& f) {
          if (rt::Status st = f.db->ReadFromStream(s); !st.ok()) return st;
          f.HasAllDataFields = !f.db->StoredListInfo.Has(rt::slSomeDataFieldsMissing);
          return rt::Status::OK();
        }));
    return t;
  }());
  return *table;
}

void T_WholeKeywordsHolder::MakeOwnLists() { MakeHolderLists(FileSections(), *this); }

TKeywordsFileParts T_WholeKeywordsHolder::PartsToSave() const {
  TKeywordsFileParts parts;
  parts.database = MainListType() == kKWDatabaseListType;
  parts.key_words = !parts.database;
  return parts;
}

rt::Status T_WholeKeywordsHolder::SaveToStream(platform::Stream& Stream) {
  return GuardedStatus("T_WholeKeywordsHolder::SaveToStream", [&]() -> rt::Status {
    const TKeywordsFileParts parts = PartsToSave();
    if (!fKWList() && !parts.database) return rt::Status::InvalidArgument("no key-word list to save");
    ResultsFile().SetMainListCount(parts.database ? (fKWDBList() ? fKWDBList()->EntryCount() : 0)
                                                  : fKWList()->EntryCount());
    rt::Status st = TCorvantisholder::SaveToStream(Stream);
    if (!st.ok()) return st;
    return SaveSections(FileSections(), *this, Stream, parts);
  });
}

rt::Status T_WholeKeywordsHolder::ReadWholeFromStream(platform::Stream& Stream) {
  TKeywordsFileState fresh;
  StartFileState(fresh);
  fresh.words_in_the_file = spare_words_in_the_file;
  const rt::TBusyDontShowData busy(false);  // cleared on every way out
  rt::Status st = THolderResultsFile::ReadAllOrNothing(
      "T_WholeKeywordsHolder::ReadWholeFromStream", fresh,
      [&](TKeywordsFileState& f) { return ReadKeywordsFile(Stream, f); },
      [&](TKeywordsFileState& f) { TakeKeywordsFile(f); });
  if (rt::global_keeping_log()) WriteSettingsToLog(st.ok(), u"ReadWholeFromStream");
  if (st.ok()) ClearListsModified(true);
  return st;
}

rt::Status T_WholeKeywordsHolder::ReadKeywordsFile(platform::Stream& Stream, TKeywordsFileState& fresh) {
  rt::Status st = ReadBaseParts(Stream, fresh);
  if (!st.ok()) return st;
  const uint8_t type = fresh.MainFile.list_type;
  if (type != kKeyWordListType && type != kKWDatabaseListType)
    return rt::Status::Corruption("not a key-word list or key-word database");
  fresh.parts.database = type == kKWDatabaseListType;
  fresh.parts.key_words = !fresh.parts.database;
  MakeSectionLists(FileSections(), *this, fresh);
  return ReadSections(FileSections(), *this, Stream, fresh, fresh.parts);
}

void T_WholeKeywordsHolder::TakeKeywordsFile(TKeywordsFileState& fresh) {
  TakeFileState(fresh);
  std::swap(spare_words_in_the_file, fresh.words_in_the_file);
  CVBaseLists().Clear();
  TakeSectionLists(FileSections(), *this, fresh);
  // The whole name of the list's source text is in its statistics.
  source_text_name_.clear();
  ClearBaseLists();
  SetCVBaseListsLCIDToTextSettingsLCID();
}

rt::Status T_WholeKeywordsHolder::SavedBytes(std::vector<uint8_t>& out) {
  platform::MemoryStream s;
  if (!WriteHeader(s, ResultsFile().fCheck)) return WriteStep(false, "the header");
  rt::Status st = SaveToStream(s);
  if (st.ok()) out = s.bytes();
  return st;
}

rt::Status T_WholeKeywordsHolder::ReadWholeFromBytes(const std::vector<uint8_t>& bytes) {
  platform::MemoryStream s;
  s.Write(bytes.data(), bytes.size());
  s.Seek(0);
  rt::TCheckSignature h{};
  if (!ReadHeader(s, h) || h.signature == 0 || h.signature != rt::CurrentSignature(kKeyWordsTool)) {
    rt::LogFailure("T_WholeKeywordsHolder::ReadWholeFromBytes", "not a key-word file");
    return rt::Status::Corruption("not a key-word file");
  }
  const rt::TCheckSignature header_before = ResultsFile().fCheck;
  ResultsFile().fCheck = h;
  rt::Status st = ReadWholeFromStream(s);
  if (!st.ok()) ResultsFile().fCheck = header_before;
  return st;
}

rt::Status T_WholeKeywordsHolder::SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth,
                                             int32_t pixels) {
  std::u16string name = fname;
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    name += DefaultExtFromListType(MainListType());
  rt::Status st;
  st = GuardedStatus("T_WholeKeywordsHolder::SaveToFile", [&]() -> rt::Status {
    const bool whole = platform::SaveFileWhole(platform::ToUtf8(name), [&](platform::Stream& f) {
      st = WriteStep(ResultsFile().StartSaveToFile(f, cheight, cwidth, pixels, Settings().ftextsettings),
                     "the header");
      if (st.ok()) st = SaveToStream(f);
      return st.ok();
    });
    if (st.ok() && !whole) st = rt::Status::IOError("the file could not be written whole");
    return st;
  });
  return LoggedSaveFailure(name, std::move(st));
}

bool T_WholeKeywordsHolder::AddToZipFile(const std::u16string& zip_path, const std::u16string& FName) {
  return rt::ReadGuarded("T_WholeKeywordsHolder::AddToZipFile", [&]() -> bool {
    rt::TCheckSignature& h = ResultsFile().fCheck;
    const rt::TCheckSignature fresh =
        MakeResultsFileHeader(rt::current_tool_var(), kKeyWordListType, 0, 0, 0);
    h.signature = fresh.signature;
    h.list_sig_len = fresh.list_sig_len;
    std::memcpy(h.list_sig, fresh.list_sig, sizeof h.list_sig);
    ResultsFile().MainFile.list_type = kKeyWordListType;
    std::vector<uint8_t> bytes;
    const rt::Status saved = SavedBytes(bytes);
    if (!saved.ok()) {
      rt::LogFailure("T_WholeKeywordsHolder::AddToZipFile", saved.message());
      return false;
    }
    auto zip = platform::ZipArchive::Open(platform::ToUtf8(zip_path), platform::ZipArchive::Mode::Modify);
    if (!zip) return false;
    if (!zip->AddFromMemory(platform::ToUtf8(FName), bytes.data(), bytes.size())) {
      zip->Discard();
      return false;
    }
    const bool has = zip->EntryCount() >= 1;
    return zip->Close() && has;
  });
}

// ---------------------------------------------------------------------------
std::unique_ptr<TKeywordsHolderLink> MakeKeywordsHolderLink(
    std::function<void(int32_t& x, int32_t& y)> centre, std::shared_ptr<TTextTagHandler> tags,
    std::shared_ptr<TTagsToTranslateList> translate, std::shared_ptr<const THolderRunSettings> taken) {
  return std::make_unique<T_WholeKeywordsHolder>(std::move(centre), nullptr, std::move(tags),
                                                 std::move(translate), std::move(taken));
}

}  // namespace cv
