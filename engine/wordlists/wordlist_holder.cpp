/*
 * Builds word lists from chosen texts, as one run over all of them, as one result per text or per
 * folder in a batch, or as one saved list per text, and also merges holders, compares two saved
 * word lists, and saves and reads word-list, consistency, relationships and index files.
 * MakeWordlist drives a run: for each text MadeOneFileWordlist feeds a TWordlistBufferProcessor
 * into a shared TWordlistTree, TextEnd files that text's statistics row, and ClosingStep turns the
 * tree into sorted rows with lemma and stop-list checks. File input and output go through the
 * static table FileSections, which makes, writes, reads and hands over each list in file order. A
 * read fills a TWordlistFileState that the holder takes only when the whole read succeeded. State
 * shared across calls includes WordlistSettings (whose first two bytes give SttrChunk),
 * WordlistCounts, stats_row_base_ and rows_left_by_stop_. The index words must outlive the index
 * handler that points at them.
 */
#include "engine/wordlists/wordlist_holder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/cvm/batch_save_zip.h"
#include "engine/cvm/progress.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/index_type_list.h"
#include "platform/dialogs.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/message_sink.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/languages.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

// Tag that the constructor passes to UpdateSettingsFromTextbuf; only an update carrying this tag
// reloads WordlistSettings from the settings in use.
constexpr int32_t kSettingsUpdateTag = 233;
// Format texts: each "%d" or "%s" is filled by replacing its first remaining occurrence, one call
// per placeholder.
constexpr std::u16string_view kBasedOnNFiles = u"based on %d text files";
constexpr std::u16string_view kDone = u"done";
constexpr std::u16string_view kProblemMaking = u"problem making %s (%s)";
constexpr std::u16string_view kTagTreatment = u"tag treatment";
constexpr std::u16string_view kSettingsLog = u"word-list settings";
constexpr std::u16string_view kComputed = u"computed";
constexpr std::u16string_view kClusterSizes = u"%d to %d word clusters";

using rt::Num;

// Fills only the first "%s"; a format with none comes back unchanged. Example: Replace1(u"problem
// making %s (%s)", u"X") gives "problem making X (%s)", and a second call fills the bracket.
std::u16string Replace1(std::u16string_view fmt, std::u16string_view a) {
  std::u16string out(fmt);
  const size_t p = out.find(u"%s");
  if (p != std::u16string::npos) out.replace(p, 2, a);
  return out;
}

using rt::Log;

// Signature of the current tool, stamped on every list this file makes (the key-word list
// excepted, which takes tool 2's).
int32_t Signature() { return rt::CurrentSignature(rt::current_tool_var()); }

// Milliseconds of the steady clock; used only for differences that go into the process-time slots.
double NowMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(platform::SteadyNow().time_since_epoch()).count());
}

// Frees a list's rows; its headings stay.
void ClearRows(TCVBaseLemmaMatchCapableList& l) {
  l.Clear();
  // Only word lists keep frequency numbers and rank orders; the statistics list fails the cast and
  // keeps nothing more to drop. Marking the frequency order unavailable stops stale ranks being
  // read after the rows go.
  if (auto* w = dynamic_cast<TCVWordList*>(&l)) {
    w->fFreqNums.clear();
    w->fRankOrders.clear();
    w->FrequencyOrderAvailable = false;
  }
}

// Values 0, 1 and 2 have their own names; any other value, for example 3 or 200, reads as
// categories.
std::u16string TagTreatmentText(uint8_t t) {
  switch (t) {
    case 0:
      return u"none";
    case 1:
      return u"tags kept as prefixes";
    case 2:
      return u"tags kept as prefixes and suffixes";
    default:
      return u"tags kept as categories";
  }
}

}  // namespace

// Order matters here: the run settings are read, the file's lists and the index words are made,
// and only then does ClearBaseLists register them and the tagged update load WordlistSettings.
T_WholeWordlistHolder::T_WholeWordlistHolder(TGetCentreOfMainFormEvent AOnCentreOfMainForm,
                                             TOnMainListEntriesKnown AOnMainEntriesKnown,
                                             std::shared_ptr<TTextTagHandler> ATextTagHandler,
                                             std::shared_ptr<TTagsToTranslateList> aTagsToTranslateList,
                                             std::shared_ptr<const THolderRunSettings> ARunTaken)
    : TCorvantisholder(std::move(AOnCentreOfMainForm), std::move(AOnMainEntriesKnown), nullptr,
                       std::move(ATextTagHandler), std::move(aTagsToTranslateList), ARunTaken),
      THolderBufferLink(this) {
  // A holder an export makes gets its run's settings from the export.
  if (!ARunTaken) run_settings = TWordlistRunSettings::FromStore(&Taken()->wordlist_settings->wordlist);
  // A stop left over from an earlier run must not cut short work this holder starts.
  rt::ClearStopStateAtRunStart();
  ResultsFile().MainFile.list_type = kWordListType;
  temp_cluster_wordlists.clear();
  // Zeroed first so the tagged update below is what fills it.
  WordlistSettings = keelbox::TWordlist_settings_rec{};
  MakeOwnLists();
  // The index's words are kept in the index's own files, never in a
  // word-list file.
  fIndexWords = std::make_unique<TCVWordList>(this, &TWordlistEntry::MakeRow, rt::TListSignature{Signature()},
                                              rt::TListKind{kIndexWordListType});
  ClearBaseLists();
  // List type 0; the tag makes WordlistSettings follow the settings in use.
  UpdateSettingsFromTextbuf(kSettingsUpdateTag, fWLWords().get(), 0);
}

T_WholeWordlistHolder::~T_WholeWordlistHolder() {
  // The registry is emptied first so it holds no pointer to a list freed below.
  CVBaseLists().Clear();
  // The index (which points at its words) before its words, then the
  // file's lists in reverse file order.
  fIndexHandler.reset();
  temp_cluster_wordlists.clear();
  fIndexWords.reset();
  FreeSectionLists(FileSections(), *this);
  // While an exception unwinds, the rows are not freed with yields; the vector's own destruction
  // drops them instead.
  if (std::uncaught_exceptions() == 0) rt::FreeRowsWithYields(rows_left_by_stop_, rt::kPacedYieldNeverStops);
}

// Frees every list's rows with paced yields, in the order that keeps no pointer dangling: index
// handler, cluster lists, index words, main words, then rows left by a stop. The handler is reset
// even when its types were not freed with yields.
void T_WholeWordlistHolder::FreeListRowsWithYields() {
  // The index points at its words: it goes before them, as at the end,
  // its types with yields (a node and a word each) unless an exception is
  // on its way.
  if (fIndexHandler && std::uncaught_exceptions() == 0) {
    rt::TPacedYield pace(rt::kPacedYieldNeverStops);
    fIndexHandler->TakeTypes().FreeWithYields(pace);
  }
  fIndexHandler.reset();
  for (const std::unique_ptr<TCVWordList>& l : temp_cluster_wordlists)
    if (l) l->FreeAllRowsWithYields();
  if (fIndexWords) fIndexWords->FreeAllRowsWithYields();
  if (fWLWords()) fWLWords()->FreeAllRowsWithYields();
  rt::FreeRowsWithYields(rows_left_by_stop_, rt::kPacedYieldNeverStops);
}

// The list ends empty; its rows wait in rows_left_by_stop_ until the destructor or
// FreeListRowsWithYields frees them. Example: the first call swaps in O(1); a later one with 1,000
// rows appends 1,000 moved pointers.
void T_WholeWordlistHolder::LeaveRowsToLaterFree(TCVBaseLemmaMatchCapableList& list) {
  // The list's own block when it is the first: hundreds of thousands of rows
  // are not moved one by one.
  std::vector<rt::TCVRowPtr> rows = list.TakeAllRows();
  if (rows_left_by_stop_.empty())
    rows_left_by_stop_.swap(rows);
  else
    rows_left_by_stop_.insert(rows_left_by_stop_.end(), std::make_move_iterator(rows.begin()),
                              std::make_move_iterator(rows.end()));
}

// Every list of the holder's file sections, null entries skipped.
void T_WholeWordlistHolder::LeaveListRowsToLaterFree() {
  for (TCVBaseLemmaMatchCapableList* l : SectionLists(FileSections(), *this))
    if (l) LeaveRowsToLaterFree(*l);
}

// ---- holder operations ----
void T_WholeWordlistHolder::UpdateSettingsFromTextbuf(int32_t aTag, TCVBaseLemmaMatchCapableList* aList,
                                                      uint8_t aListType) {
  // The base update runs first whatever the tag; WordlistSettings is reloaded only for
  // kSettingsUpdateTag.
  TCorvantisholder::UpdateSettingsFromTextbuf(aTag, aList, aListType);
  if (aTag == kSettingsUpdateTag) WordlistSettings = WordlistSettingsInUse(*Taken());
}

// Rebuilds the registry of displayed lists from scratch, so it must be called after any list is
// swapped in or out.
void T_WholeWordlistHolder::ClearBaseLists() {
  TCorvantisholder::ClearBaseLists();
  std::vector<TCVBaseLemmaMatchCapableList*> lists = SectionLists(FileSections(), *this);
  // The index's words are saved as the index's own files, never in a
  // word-list file; they follow the main word list. The consistency list's
  // pairs of lists come last.
  lists.insert(lists.begin() + (fWLWords() ? 1 : 0), fIndexWords.get());
  // Null when there is no consistency list; the loop below skips nulls.
  lists.push_back(fDetailedConsistencyList() ? fDetailedConsistencyList()->Relations() : nullptr);
  for (TCVBaseLemmaMatchCapableList* l : lists)
    if (l) CVBaseLists().Add(l, fOnGetCentreOfMainForm);
  ResetGridHeadings();
}

void T_WholeWordlistHolder::ResetGridHeadings() {
  TCorvantisholder::ResetGridHeadings();
  // Only an index's word list gets headings from here; every other type keeps what the base set.
  if (ResultsFile().MainFile.list_type != kIndexWordListType || !fIndexWords) return;
  // An index's words show the headings its type file keeps.
  fIndexWords->ClearGridHeadings();
  rt::MyYieldProcess();
  // The open type file's own headings win; without one the standard index columns for the current
  // timeline setting are used.
  if (fIndexHandler && fIndexHandler->TypeFileStream()) {
    fIndexWords->SetGridHeadings(fIndexHandler->TypeFileStream()->fGridHeadings);
  } else {
    fIndexWords->SetGridHeadings(
        TCVWordList::StandardColumns().Headings(kIndexWordListType, Display().timeline.byte1));
  }
}

// Adds the relationships list's bit when its modifications matter. Example: a relationships list
// of type 12 adds bit 1 << 12; types above 47 are not added.
TListTypeSet T_WholeWordlistHolder::GetModifiedLists() {
  TListTypeSet set = TCorvantisholder::GetModifiedLists();
  if (fIndexHandler) {
    const TRelationshipsList* r = fIndexHandler->RelationshipsList();
    if (r->ListType() <= 47 && DoesListModifiedMatter(r->ListModifications))
      set |= TListTypeSet{1} << r->ListType();
  }
  return set;
}

// Must follow any change of fIndexWords: the handler and its relationships list keep raw pointers
// to it, and fHasElderSister goes false when the list is null.
void T_WholeWordlistHolder::RelinkIndexWords() {
  if (!fIndexHandler) return;
  fIndexHandler->fMaeList = fIndexWords.get();
  TRelationshipsList* r = fIndexHandler->RelationshipsList();
  r->fElderSister = fIndexWords.get();
  r->fHasElderSister = fIndexWords != nullptr;
}

// With an index handler the index words head the family, otherwise the main word list.
TCVEldestSister* T_WholeWordlistHolder::EldestSister() {
  return fIndexHandler ? fIndexWords.get() : fWLWords().get();
}

// Any type other than the index type, for example 0, gives the main word list.
TCVWordList* T_WholeWordlistHolder::WordListOfType(rt::TCorvantisList list_type) {
  return list_type == kIndexWordListType ? fIndexWords.get() : fWLWords().get();
}

std::unique_ptr<TCVWordList> T_WholeWordlistHolder::Exchange(rt::TCorvantisList list_type,
                                                             std::unique_ptr<TCVWordList> list) {
  // Picks the slot by type as WordListOfType does, so an index-type exchange replaces fIndexWords.
  std::unique_ptr<TCVWordList>& slot = list_type == kIndexWordListType ? fIndexWords : fWLWords();
  // The caller receives the old list; after the relinking and registry rebuild below nothing in
  // the holder points at it.
  std::unique_ptr<TCVWordList> old = std::exchange(slot, std::move(list));
  RelinkIndexWords();
  ClearBaseLists();
  return old;
}

TCVWordList* T_WholeWordlistHolder::TempClusterWordlist(int32_t i) const {
  // Negative or past-the-end indexes give null rather than failing.
  if (i < 0 || i >= static_cast<int32_t>(temp_cluster_wordlists.size())) return nullptr;
  return temp_cluster_wordlists[static_cast<size_t>(i)].get();
}

void T_WholeWordlistHolder::ApplyStopAndLemmaSteps() {
  // Lists the store has loaded for the tool are read now when this holder
  // has not read them yet (only a run of all texts reads them at its start).
  const TListsInUse lists = ListsInUse();
  CheckWhetherLMSRListNeeded(lists);
  // List 2 is the stop list and list 0 the lemma list; here stops are checked before lemmas, the
  // reverse of ClosingStep.
  const bool stops = Using_List(2, lists), lemmas = Using_List(0, lists);
  if (stops) fWLWords()->CheckStops(LemMatchStopRelHolder, lists.StopsCaseSensitive());
  if (lemmas) fWLWords()->CheckLemmas(LemMatchStopRelHolder, waoOnRequest, lists.LemmasCaseSensitive(), true);
  // Rows went or were joined: the frequency order is made again.
  if (stops || lemmas) fWLWords()->DoAnyFreqSorting();
}

bool T_WholeWordlistHolder::ComputedRankOrdersOfWords() { return fWLWords()->ComputedRankOrders(); }

void T_WholeWordlistHolder::DeleteAllTaggedWords(bool deleting_marked_words) {
  fWLWords()->DeleteAllTaggedWords(deleting_marked_words);
}

void T_WholeWordlistHolder::AddSettingsNotes() {
  TCorvantisholder::AddSettingsNotes();
  if (ResultsFile().MainFile.list_type == kWordListType) {
    // Only the notes of the main list type are added, and the consistency and index branches need
    // their list or handler to exist.
    for (const std::u16string& l : fWLWords()->DetailsOfCurrentSettings()) Notes().lines.Add(u"  " + l);
    // The tag-treatment line appears only when the word list holds affixes.
    if (fWLWords()->StoredListInfo.Has(rt::slHasAffixes))
      Notes().lines.Add(u"\t" + std::u16string(kTagTreatment) + u"= " +
                        TagTreatmentText(Settings().ftextsettings.wordlist_tag_treatment));
  } else if (ResultsFile().MainFile.list_type == kConsistencyListType && fDetailedConsistencyList()) {
    for (const std::u16string& l : fDetailedConsistencyList()->DetailsOfCurrentSettings())
      Notes().lines.Add(u"  " + l);
  } else if (ResultsFile().MainFile.list_type == kIndexWordListType && fIndexHandler) {
    for (const std::u16string& l : fIndexHandler->DetailsOfCurrentSettings(false))
      Notes().lines.Add(u"  " + l);
  }
  // Each replace fills the first remaining "%d". Example: minimum 2 and maximum 5 give "2 to 5
  // word clusters".
  if (adding_cluster_wordlist_notes) {
    const keelbox::TWordlist_index_settings_rec index_settings = IndexSettingsInUse(*Taken());
    std::u16string sizes = std::u16string(kClusterSizes);
    sizes.replace(sizes.find(u"%d"), 2,
                  Num(GetIndexSetting<int32_t>(index_settings, index_settings::kMinClusterSize)));
    sizes.replace(sizes.find(u"%d"), 2,
                  Num(GetIndexSetting<int32_t>(index_settings, index_settings::kMaxClusterSize)));
    Notes().AddOneLaterNote(sizes, std::u16string(kComputed) + u":");
    if (fIndexHandler)
      for (const std::u16string& l : fIndexHandler->DetailsOfCurrentSettings(true))
        Notes().lines.Add(u"  " + l);
  }
}

void T_WholeWordlistHolder::WriteSettingsToLog(bool AResult, const std::u16string& aProcedure) {
  // Logs only the procedure and whether it succeeded, not the settings themselves.
  Log(std::u16string(kSettingsLog) + u": " + aProcedure + u" success: " + (AResult ? u"True" : u"False"));
}

// The first two bytes of the settings record, copied raw, are the basis stamped on statistics and
// passed to the statistics merge.
int16_t T_WholeWordlistHolder::SttrChunk() const {
  int16_t v = 0;
  std::memcpy(&v, &WordlistSettings, 2);
  return v;
}

void T_WholeWordlistHolder::DrawRowsFrom(T_WholeWordlistHolder& chain) {
  // Both holders then share one row pool, and each word list this holder has draws its rows from
  // it.
  row_pool_ = chain.row_pool_;
  for (TCVWordList* l : {fWLWords().get(), fIndexWords.get()})
    if (l) l->UseRowPool(row_pool_);
}

// Refuses a holder of another kind or this holder itself. A relationships holder merges only its
// relationships, and only when both holders have an index handler.
bool T_WholeWordlistHolder::MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename) {
  auto* other = dynamic_cast<T_WholeWordlistHolder*>(Another);
  if (!other || other == this) return false;
  if (ResultsFile().MainFile.list_type == kRelationshipsListType)
    return fIndexHandler && other->fIndexHandler &&
           fIndexHandler->RelationshipsList()->MergeWith(other->fIndexHandler->RelationshipsList());
  // A non-empty refusal text stops the merge before anything changes; the dialog appears only when
  // messages may be shown.
  MergeRefusal = fWLWords()->MergeRefusalFor(*other->fWLWords());
  if (!MergeRefusal.empty()) {
    rt::LogFailure("merging word lists", platform::ToUtf8(MergeRefusal));
    if (!rt::RunWithoutMessages()) platform::ShowDialog(platform::DialogKind::Warning, MergeRefusal);
    return false;
  }
  // An empty list to merge skips the shared-text check; a text counted in both lists is refused
  // with a log line but no dialog.
  if (other->fWLWords()->EntryCount() > 0) {
    const std::u16string shared = fStats()->FirstTextAlsoIn(*other->fStats());
    if (!shared.empty()) {
      MergeRefusal = u"the list to merge counts a text this list counts already: " + shared;
      rt::LogFailure("merging word lists", platform::ToUtf8(MergeRefusal));
      return false;
    }
  }
  bool ok = fWLWords()->MergeWith(other->fWLWords().get());
  if (ok && fDetailedConsistencyList() && other->fDetailedConsistencyList())
    ok = fDetailedConsistencyList()->MergeWith(other->fDetailedConsistencyList().get());
  // The key-word lists are merged whatever the outcome so far, and the result of that merge is not
  // checked.
  fKeywordsList()->MergeWith(other->fKeywordsList().get());
  if (ok) {
    // The other holder's first two settings bytes, read as SttrChunk reads this one's.
    int16_t theirs = 0;
    std::memcpy(&theirs, &other->WordlistSettings, 2);
    ok = fStats()->MergeWith(other->fStats().get(), fWLWords()->EntryCount(), SttrChunk(), theirs);
  }
  // The counts are summed even when a step above failed; rows_too then follows the merged list's
  // size.
  WordlistCounts.tokens += other->WordlistCounts.tokens;
  WordlistCounts.rows += other->WordlistCounts.rows;
  WordlistCounts.rows_too = fWLWords()->EntryCount();
  // The base merge runs last and only when every earlier step succeeded.
  if (ok) ok = TCorvantisholder::MergeWith(Another, AnothersFilename);
  return ok;
}

// ---- the run ----
void T_WholeWordlistHolder::PutStatsRow(int32_t c, const TOne_text_stats_rec& rec) {
  // Pads with empty rows, numbered by their position, until row c is next. Example: with one row
  // and c = 3, rows 1 and 2 are added empty and rec becomes row 3. A list already longer than c
  // just gets rec appended.
  while (fStats()->EntryCount() < c) {
    TOne_text_stats_rec empty;
    empty.text_number = fStats()->EntryCount();
    fStats()->Add(TCVBaseStatsEntry::Create(empty, fStats().get(), false));
  }
  fStats()->Add(TCVBaseStatsEntry::Create(rec, fStats().get(), false));
}

bool T_WholeWordlistHolder::MadeOneFileWordlist(int32_t c, int32_t out_of, int32_t overall_rws,
                                                const TChosenFileDetailsFullRec& d,
                                                rt::TCorvantisList type_of_list, TWordlistTree& TheTree,
                                                bool ARequiringPrecomposedCharacters, double aJulianDate,
                                                TBatchMode batch_mode, bool starting_a_folder,
                                                std::vector<std::u16string>* batch_zip_strings,
                                                int32_t posted_number) {
  (void)out_of;
  std::u16string folder = d.folder_name;
  // The folder ends in exactly one added slash, so "texts" and "texts/" both give "texts/name".
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  const std::u16string full = folder + d.short_name;
  // A batch result starts here: its statistics and counts start afresh.
  if (type_of_list == kWordListType && (batch_mode == bmEveryText || batch_mode == bmEveryTextFolderZips ||
                                        (batch_mode == bmEveryFolder && starting_a_folder))) {
    if ((batch_mode == bmEveryTextFolderZips || batch_mode == bmEveryFolder) && starting_a_folder) {
      if (batch_mode == bmEveryFolder) fStats()->ClearFolders();
      if (batch_zip_strings) batch_zip_strings->clear();
      // The zip is named after the folder's last path part: "/data/set1/" gives "set1.zip".
      std::u16string f = d.folder_name;
      while (!f.empty() && f.back() == u'/') f.pop_back();
      batch_zip_name_ =
          f.substr(f.find_last_of(u'/') == std::u16string::npos ? 0 : f.find_last_of(u'/') + 1) + u".zip";
    }
    TheTree.fOverall_Stats = TOne_text_stats_rec();
    TheTree.fOverall_Stats.sttr_basis = SttrChunk();
    WordlistCounts = TWordlist_counts_rec{};
    stats_row_base_ = c;
  }
  // The names collected give the number of entries the folder's zip is told to expect.
  if ((batch_mode == bmEveryTextFolderZips || batch_mode == bmEveryFolder) && batch_zip_strings)
    batch_zip_strings->push_back(d.short_name);
  // Text start: per-text counters and statistics, the text's number.
  TheTree.StartText(c + 1, full);
  if (type_of_list == kIndexWordListType && fIndexHandler)
    fIndexHandler->SetRunningWordsAtFileStart(WordlistCounts.tokens);
  // The processor adds the text's size to the run's bytes at every buffer
  // set-up; a conversion retry sets up again, so the figure is taken here.
  const uint32_t overall_bytes_before = TheTree.fOverall_Stats.bytes;
  TWordlistBufferProcessor p(this, c == 0, ARequiringPrecomposedCharacters, d.enciphered != 0, type_of_list,
                             d.jump_list.get(), full, d.zip_entry, aJulianDate, d.last_write_time, &TheTree,
                             TextTagHandler(), static_cast<int64_t>(overall_file_bytes_done));
  ResultsFile().error_filename = d.short_name;
  int r = 0;
  TChosenFileDetailsFullRec details = d;
  // SetupTheBuffer returning 0 fails the text at once. ReadAndProcess answers 1 on success and 2
  // when a conversion was found mid-stream, which is handled before the buffer is set up again;
  // any other answer fails.
  do {
    if (p.SetupTheBuffer() == 0) {
      r = 0;
      break;
    }
    r = p.ReadAndProcess(c + 1);
    if (r == 2) p.HandleDelayedMidStreamFileConversion(details);
  } while (r == 2);
  // Taking the byte total from the saved figure means a retried text is counted once.
  TheTree.fOverall_Stats.bytes = overall_bytes_before + static_cast<uint32_t>(Notes().filechanges.file_size);
  if (r != 1) {
    // A failed text adds no bytes and is reported to the dud-file callback.
    TheTree.fOverall_Stats.bytes = overall_bytes_before;
    if (fOnDudFile) fOnDudFile(p.fFullFilename);
    return false;
  }
  if (d.zip_entry > 0) Notes().filechanges.text_format = 7;
  if (type_of_list == kIndexWordListType && fIndexHandler) {
    // When the markup sections changed, the index's last entry is marked as the end of the text.
    if (fIndexHandler->UpdatedMarkupSections(p.BufferDetailsRec.SectionStarts))
      fIndexHandler->MakeLastEntryEOT();
  }
  TextEnd(c, TheTree, aJulianDate, type_of_list);
  if (TProgressClass* progress = global_progress()) progress->RunningWords(overall_rws);
  rt::MyYieldProcess();
  // The host is told posted_number when one was given, else c, together with the overall type
  // count.
  platform::PostWindowMessage(rt::global_own_HWnd(), kMsgWordlistTextDone,
                              static_cast<uint32_t>(posted_number >= 0 ? posted_number : c),
                              fStats()->Overall_stats.types);
  return true;
}

void T_WholeWordlistHolder::TextEnd(int32_t c, TWordlistTree& tree, double aJulianDate,
                                    rt::TCorvantisList type_of_list) {
  // t holds this text's figures and o the run's running totals.
  TOne_text_stats_rec& t = tree.ftemp_stats;
  TOne_text_stats_rec& o = tree.fOverall_Stats;
  t.text_number = c;
  t.bytes = static_cast<uint32_t>(Notes().filechanges.file_size);
  // A negative file size adds nothing to the run's byte total.
  overall_file_bytes_done += static_cast<uint64_t>(std::max<int64_t>(Notes().filechanges.file_size, 0));
  t.wordlist_tokens = tree.Clearables.wd_contagems[0];
  // All 51 word-length buckets are summed into the overall figures.
  for (int i = 0; i < 51; ++i) o.word_lengths[i] += t.word_lengths[i];
  rt::MyYieldProcess();
  // An index run takes both type counts from the index handler; a word list takes this text's new
  // entries and the tree's whole count.
  if (type_of_list == kIndexWordListType && fIndexHandler) {
    o.types = fIndexHandler->overall_index_types;
    t.types = fIndexHandler->this_files_index_entries;
  } else {
    t.types = tree.Clearables.this_files_entries;
    o.types = tree.Count();
  }
  tree.CloseTextUnits();
  // Deviations are finished before the row is stored, so the stored row carries them.
  FinishTextStatsDeviations(t);
  t.numbers_removed = tree.Clearables.numbers_removed_count;
  o.numbers_removed += t.numbers_removed;
  Notes().filechanges.word_count = t.running_words;
  t.textual_date = aJulianDate;
  o.textual_date = aJulianDate;
  t.file_exists = 1;
  // In a batch the base is this result's first text, so each result's rows start at 0.
  PutStatsRow(c - stats_row_base_, t);
  fStats()->Overall_stats = o;
  // The tree's running words count every text since it was last cleared, not only this one.
  WordlistCounts.tokens = static_cast<int32_t>(tree.running_words);
}

void T_WholeWordlistHolder::ClosingStep(TWordlistTree& tree, rt::TCorvantisList type_of_list) {
  // At panic level 3 or more, nothing is closed and no rows are made.
  if (rt::global_panic_state() >= 3) return;
  if (TProgressClass* progress = global_progress()) progress->OverallPercent(100);
  FinishTextStatsDeviations(fStats()->Overall_stats);
  fStats()->ComputeTotalWordStats();
  // An index run makes no word-list rows: it records its time in slot 23 and takes its entry count
  // from the handler.
  if (type_of_list == kIndexWordListType) {
    rt::SetProcessTimeMs(23, static_cast<int64_t>(NowMs() - run_started_));
    if (fIndexHandler) fStats()->SetOverallEntries(fIndexHandler->overall_index_types);
    return;
  }
  const double t0 = NowMs();
  // Time slot 0 gets the time spent making rows.
  tree.MakeRows(true);  // the tree is done with: its items go as rows are made
  rt::SetProcessTimeMs(0, static_cast<int64_t>(NowMs() - t0));
  TCVWordList* L = WordListOfType(0);
  fStats()->SetOverallEntries(L->EntryCount());
  WordlistCounts.rows = WordlistCounts.rows_too = L->EntryCount();
  L->SetSortSettingsToDefault(false);
  if (tree.MadeRowsOfCapitalsInCodeOrder()) L->NoteRowsInCodeOrderOfCapitals(GetLCID());
  // A stopped word list is answered with the words it counted, sorted, at
  // once: its sort and its lemma and stop-list checks go to their end, and
  // its frequency order is made when first asked for.
  const bool stopped = rt::StopRequested();
  // Deferring the frequency order while stopped returns the list sooner; sorting and the checks
  // are told not to end at the stop so the list is complete and consistent.
  if (stopped) L->DeferFrequencyOrder(true);
  L->SetSortsEndAtStop(false);
  L->SortForLanguage(GetLCID(), -1);  // and the frequency order
  const TListsInUse lists = ListsInUse();
  const bool lemmas = Using_List(0, lists), stops = Using_List(2, lists);
  // Lemmas are joined before stop-list words go; both change rows, hence the fresh frequency sort
  // below.
  if (lemmas) L->CheckLemmas(LemMatchStopRelHolder, 1, lists.LemmasCaseSensitive(), false);
  if (stops) L->CheckStops(LemMatchStopRelHolder, lists.StopsCaseSensitive());
  L->SetSortsEndAtStop(true);
  // Rows went or were joined: the frequency order is made again.
  if (lemmas || stops) L->DoAnyFreqSorting();
  if (stopped) L->DeferFrequencyOrder(false);
  // The stop-list figures are copied to the statistics after the checks that produce them.
  fStats()->SetStopListInfo(L->StopListTypes, static_cast<int32_t>(L->StopListTokens),
                            L->StopListWordLengths);
}

// Returns the reason for failure, or OK. Invalid input skips the work but still gets the log and
// the "problem making" message.
rt::Status T_WholeWordlistHolder::MakeWordlist(TCVFileDetails& DataToProcess, TBatchMode ABatchMode,
                                               rt::TCorvantisList type_of_list, int32_t& convertedtoUnicode) {
  const int32_t n = DataToProcess.FileCount();
  convertedtoUnicode = 0;
  ResultsFile().error_filename.clear();
  CheckWhetherLMSRListNeeded();
  // All process-time slots start at zero so this run's timings are not mixed with earlier ones.
  for (int i = 0; i < rt::kProcessTimeSlots; ++i) rt::SetProcessTimeMs(i, 0);
  const double started = NowMs();
  run_started_ = started;
  overall_file_bytes_done = 0;
  StartCountingHeaderCuts();
  // Dispersion divisions are computed over the bytes of all chosen texts together.
  const std::vector<int64_t> divisions =
      DataToProcess.ComputedByteDivisions(run_settings.dispersion_divisions);
  TProgressClass* progress = global_progress();
  if (progress) progress->ClearBarsOnly();
  Notes().dud_compute_files.Clear();
  // Held while the rows are made, cleared before the log and the notes (and
  // on any way out).
  std::optional<rt::TBusyDontShowData> busy(std::in_place, true, false);
  rt::ClearStopStateAtRunStart();

  // Batch mode applies only to word lists; any other type runs as one result even when a batch
  // mode is given.
  const bool batch = ABatchMode != bmNone && type_of_list == kWordListType;
  rt::Status why;
  if (n <= 0)
    why = rt::Status::InvalidArgument("no texts were chosen");
  else if (batch && BatchProcedures == nullptr)
    why = rt::Status::InvalidArgument("a batch run needs its batch record");
  else if (type_of_list == kIndexWordListType && !(fIndexHandler && fIndexHandler->ReadyToStartComputing()))
    why = rt::Status::InvalidArgument("the index is not ready to be computed");
  bool result = why.ok();
  bool batch_failed = false;
  if (result) {
    ResultsFile().MainFile.list_type = type_of_list;
    stats_row_base_ = 0;
    if (progress) progress->ProgressShortMessage(rt::ListTypeAsString(type_of_list));
    StartProcessUsingTextTagHandler();
    WordlistSettings.case_sensitive = run_settings.case_sensitive ? 1 : 0;
    // Each run's statistics start stamped with the current SttrChunk.
    fStats()->Overall_stats.sttr_basis = SttrChunk();
    TWordlistTree tree(this, fWLWords().get(), fStats()->Overall_stats, divisions, &run_settings);
    if (type_of_list == kIndexWordListType) tree.IndexHandler = fIndexHandler.get();
    Notes().fTotalFilesToProcess = n;
    std::vector<std::u16string> names;
    for (int i = 0; i < n; ++i) {
      const TChosenFileDetailsFullRec d = DataToProcess.GetFullFileDetails(i);
      names.push_back(d.folder_name + u"/" + d.short_name);
    }
    CheckAllFnamesForZippedEntries(names);
    std::vector<std::u16string> batch_zip_strings;
    if (BatchProcedures) BatchProcedures->mode = ABatchMode;
    if (batch) {
      std::u16string root = BatchProcedures->BatchRootFolder;
      while (!root.empty() && root.back() == u'/') root.pop_back();
      // The batch zip is named after the root folder's last part, as in MadeOneFileWordlist, which
      // renames it at each folder start in the folder modes.
      batch_zip_name_ =
          root.substr(root.find_last_of(u'/') == std::u16string::npos ? 0 : root.find_last_of(u'/') + 1) +
          u".zip";
      if (BatchProcedures->OnBatchFileNameAndMaxN)
        BatchProcedures->OnBatchFileNameAndMaxN(
            batch_zip_name_, rt::FormatText(rt::msg::kCreating, {rt::ListTypeAsString(0)}), n);
    }
    const bool precomposed = RequiresPrecomposedCharacters();
    int32_t running = 0;
    for (int32_t i = 0; i < n; ++i) {
      // After a panic the remaining texts are skipped one by one rather than the loop being left.
      if (rt::global_panic_state() != 0) continue;
      Notes().filechanges = T1ChosenFileAlteredFields{};
      if (IsAPIRun) HandleScriptProgress(i, n);
      if (progress) {
        progress->ThisPercent(0);
        // Example: text 5 of 20 shows 25%; the max keeps the divisor at least 1.
        progress->OverallPercent(
            static_cast<int32_t>(int64_t{i} * 100 / std::max(1, Notes().fTotalFilesToProcess)));
        // Memory is shown at every 64th text: i = 63, 127 and so on.
        if (i % 64 == 63) progress->Memory();
      }
      const TChosenFileDetailsFullRec d = DataToProcess.GetFullFileDetails(i);
      const bool starting = DataToProcess.starting_a_folder, finishing = DataToProcess.finishing_a_folder;
      if (i == 0 && type_of_list == kWordListType)
        ResultsFile().SuggestedFilename = DataToProcess.SuggestedFilename();
      // Only a text that was made updates its details; a failed one leaves them and the run goes
      // on.
      if (MadeOneFileWordlist(i, n, running, d, type_of_list, tree, precomposed, DataToProcess.FileDate(i),
                              batch ? ABatchMode : bmNone, starting, &batch_zip_strings))
        DataToProcess.AdjustDetailsOf(i, Notes().filechanges);
      if (!batch) {
        // Outside a batch, running carries the tree's cumulative count into the next text's
        // progress.
        running = WordlistCounts.tokens;
        continue;
      }
      // In every-folder mode a result closes only at a folder's last text.
      if (ABatchMode == bmEveryFolder && !finishing) continue;
      // This text (or folder) is one result: list it, save it, maybe zip.
      ClosingStep(tree, type_of_list);
      running += WordlistCounts.tokens;
      // The tree is emptied and seeded again for the language so the next result starts fresh.
      tree.Clear();
      tree.Seed_Tree(Settings().ftextsettings.lang.LanguageId());
      tree.running_words = 0;
      WordlistCounts.tokens = 0;
      std::u16string based = std::u16string(kBasedOnNFiles);
      // The note counts all chosen texts, not those of this result.
      based.replace(based.find(u"%d"), 2, Num(n));
      const bool was_batch = BatchMode;
      // BatchMode is forced on only while the notes are made, then restored.
      BatchMode = true;
      StartStandardNotes(i + 1, type_of_list, rt::ListTypeAsString(0), based);
      BatchMode = was_batch;
      // After a failed save or zip no later result is saved, though the texts are still processed.
      if (!batch_failed) {
        const std::u16string name = ABatchMode == bmEveryFolder
                                        ? std::u16string(rt::msg::kTheseFiles) + u" " + d.short_name
                                        : d.short_name;
        batch_failed = !BatchSaveToTempDir(*this, *BatchProcedures, name, i + 1, n, d.last_write_time);
        // Folder zips are made as each folder finishes; every-text mode zips once after the loop.
        const bool zip = BatchProcedures->Zip_Too && ABatchMode != bmEveryText && finishing;
        if (!batch_failed && zip)
          batch_failed = !BatchZipFromTempDir(*this, *BatchProcedures, u".lst", batch_zip_name_,
                                              static_cast<int32_t>(batch_zip_strings.size()));
      }
      ClearRows(*fWLWords());
      ClearRows(*fStats());
      // Bit 3 marks the now-empty list as modified.
      fWLWords()->ListModifications = rt::ModBit(3);
      stats_row_base_ = i + 1;
    }
    // An every-text batch has closed each result already; every other case closes the tree here.
    if (batch && ABatchMode == bmEveryText) {
      if (!batch_failed && BatchProcedures->Zip_Too)
        batch_failed = !BatchZipFromTempDir(*this, *BatchProcedures, u".lst", batch_zip_name_, n);
    } else {
      ClosingStep(tree, type_of_list);
    }
    if (tree.has_affixes) fWLWords()->StoredListInfo.Set(rt::slHasAffixes, true);
  }
  if (batch_failed) {
    result = false;
    why = rt::Status::IOError("a batch result could not be saved or zipped");
  }
  rt::SetProcessTimeMs(42, static_cast<int64_t>(NowMs() - started));
  busy.reset();
  if (rt::global_keeping_log()) {
    // The first words of the list, ten to a line.
    const int32_t shown = std::min(50, fWLWords()->EntryCount());
    std::u16string line = u"first " + Num(shown) + u" words: ";
    for (int32_t j = 0; j < shown; ++j) {
      line += u"word " + Num(j + 1) + u" is " + fWLWords()->Row(j)->data.word + u"; ";
      if ((j + 1) % 10 == 0 || j == shown - 1) {
        Log(line);
        line.clear();
      }
    }
    if (!line.empty()) Log(line);
  }
  // A batch has its notes made per result, so only a single word-list run gets them here.
  if (result && type_of_list == kWordListType && batch) {
    if (progress) progress->ProgressShortMessage(kDone);
  } else if (result && type_of_list == kWordListType) {
    if (progress) progress->ProgressShortMessage(kDone);
    std::u16string based = std::u16string(kBasedOnNFiles);
    // Texts in the dud list are left out of the count: 10 chosen with 2 duds give "based on 8 text
    // files".
    based.replace(based.find(u"%d"), 2, Num(n - Notes().dud_compute_files.Count()));
    StartStandardNotes(0, 0, rt::ListTypeAsString(0), based);
    Notes().AddATimingNote(0);
  } else if (!result) {
    // The list type fills the first "%s" and the last file name tried fills the second; after a
    // failed check before any text that name is empty.
    const std::u16string msg =
        Replace1(Replace1(kProblemMaking, rt::ListTypeAsString(type_of_list)), ResultsFile().error_filename);
    if (progress) progress->ShowError(msg);
    Log(msg);
  }
  return why;
}

bool T_WholeWordlistHolder::RequiresPrecomposedCharacters() {
  // Either the language uses combining characters or the user asked for precomposed forms.
  return rt::LanguageHasCombiningCharacters(Settings().ftextsettings.lang.LanguageId()) ||
         Settings().ftextsettings.require_precomposed != 0;
}

// Each text becomes a list of its own, with its own statistics, handed to save; the loop ends at
// the first save that fails and any stop returns false.
bool T_WholeWordlistHolder::MakeOneListPerText(
    TCVFileDetails& DataToProcess, const std::function<bool(const TChosenFileDetailsFullRec&)>& save) {
  const int32_t n = DataToProcess.FileCount();
  if (n <= 0) return false;
  WordlistSettings.case_sensitive = run_settings.case_sensitive ? 1 : 0;
  ResultsFile().MainFile.list_type = kWordListType;
  bool saved = true;
  for (int32_t i = 0; i < n && saved; ++i) {
    // A stopped run saves no list it did not finish.
    if (rt::StopRequested()) return false;
    const TChosenFileDetailsFullRec d = DataToProcess.GetFullFileDetails(i);
    // Each text's list starts with empty statistics and the text's own
    // byte divisions.
    ClearRows(*fStats());
    fStats()->Overall_stats = TOne_text_stats_rec();
    fStats()->Overall_stats.sttr_basis = SttrChunk();
    overall_file_bytes_done = 0;
    std::vector<int64_t> own_divisions;
    {
      // Divisions are cut from this text's size alone. Example: 1000 bytes in 4 parts give 250,
      // 500, 750, 1000; a size of 0 counts as 1.
      const int32_t parts = std::max<int32_t>(1, run_settings.dispersion_divisions);
      const int64_t size = std::max<int64_t>(d.size, 1);
      for (int32_t k = 1; k <= parts; ++k) own_divisions.push_back(size * k / parts);
    }
    // The last text's list (as many rows as that text's types) goes with
    // yields.
    fWLWords()->FreeAllRowsWithYields();
    ClearRows(*fWLWords());
    // A fresh tree per text, built over the emptied word list and statistics.
    TWordlistTree tree(this, fWLWords().get(), fStats()->Overall_stats, own_divisions, &run_settings);
    Notes().filechanges = T1ChosenFileAlteredFields{};
    // The text is text 0 of its own list and its statistics; the host is
    // told its number among the chosen texts.
    const bool made = MadeOneFileWordlist(0, 1, 0, d, kWordListType, tree, RequiresPrecomposedCharacters(),
                                          DataToProcess.FileDate(i), bmNone, false, nullptr, i);
    // A text stopped in mid course makes no list (it would not be saved):
    // its rows are not made.
    if (made && !rt::StopRequested()) {
      FinishTextStatsDeviations(fStats()->Overall_stats);
      fStats()->ComputeTotalWordStats();
      // Rows are made with ends_at_stop, so a stop during this step leaves them partial.
      tree.MakeRows(true, /*ends_at_stop=*/true);
      // Nor all made, nor sorted, when the stop comes while they are made.
      if (!rt::StopRequested()) {
        fStats()->SetOverallEntries(fWLWords()->EntryCount());
        // The list is sorted alphabetically before the stop and lemma steps, which then redo the
        // frequency order.
        fWLWords()->DoAlphabeticalAscendingSort();
        ApplyStopAndLemmaSteps();
      }
    }
    if (rt::StopRequested()) {
      // The words a stopped text counted go with yields, not at once as
      // the run returns.
      rt::TPacedYield pace(rt::kPacedYieldNeverStops);
      tree.FreeWithYields(pace);
      return false;
    }
    // The callback decides whether the list was saved; false ends the loop.
    saved = save(d);
  }
  return saved && !rt::StopRequested();
}

// ---- comparing two saved word lists ----
TCVComputeResultRec T_WholeWordlistHolder::ComparedWordlists(const std::u16string& Wordlist1Filename,
                                                             const std::u16string& WordList2Filename,
                                                             uint8_t Ahandle_amount) {
  // A default result is returned when no key-words holder can be made.
  TCVComputeResultRec result;
  if (!KeywordsHolderMaker) return result;
  // The comparison reads this holder's settings with the plots and links
  // left out (fast minimal processing), the user's settings untouched.
  auto minimal = std::make_shared<THolderRunSettings>(*Taken());
  minimal->fast_minimal = true;
  std::unique_ptr<TKeywordsHolderLink> kw = KeywordsHolderMaker(
      fOnGetCentreOfMainForm, TextTagHandlerShared(), TextTranslateTagHandlerShared(), std::move(minimal));
  if (!kw) return result;
  const rt::TBusyDontShowData busy(false);  // cleared on every way out
  kw->CopyUnicodeSettingsFrom(this);
  result = kw->ComputeKWs({Wordlist1Filename}, WordList2Filename, u"", bmNone, Ahandle_amount,
                          kKeyWordListType, false);
  // Only a successful computation hands its key-word list over.
  std::unique_ptr<TKeyWordList> taken = result.OK ? kw->TakeKWList() : nullptr;
  if (taken) {
    taken->SetUnicode(result.TextFormat == rt::kTextFormatUnicode);
    taken->SetHolder(this);
    // The registry is emptied before the old key-word list is replaced and rebuilt after.
    CVBaseLists().Clear();
    fKeywordsList() = std::move(taken);
    ClearBaseLists();
    // The formatted figures are cut short to fit 160 bytes.
    char figures[160];
    std::snprintf(figures, sizeof figures, "Dice coefficient (%d, %d words; minimum %d) = %.4f",
                  fKeywordsList()->wds_considered_for_Dice[0], fKeywordsList()->wds_considered_for_Dice[1],
                  static_cast<int>(fKeywordsList()->KWSettings.min_freq),
                  static_cast<double>(fKeywordsList()->DiceCoefficient));
    Notes().Add(platform::FromUtf8(figures) + u"\t" + rt::DateTimeToText(rt::NowAsDateTime()));
    // Strips folders (either slash) and the last extension: "C:\lists\a.b.lst" gives "a.b".
    auto bare = [](const std::u16string& name) {
      std::u16string n =
          name.substr(name.find_last_of(u"/\\") == std::u16string::npos ? 0 : name.find_last_of(u"/\\") + 1);
      const size_t dot = n.find_last_of(u'.');
      return dot == std::u16string::npos ? n : n.substr(0, dot);
    };
    rt::TGridHeaderList& h = fKeywordsList()->GridHeadings();
    // Columns 2 and 5 are captioned with the two lists' names; a column past the heading count is
    // skipped.
    for (const auto& [col, name] : {std::pair<int32_t, std::u16string>{2, bare(Wordlist1Filename)},
                                    std::pair<int32_t, std::u16string>{5, bare(WordList2Filename)}}) {
      if (col >= h.Count()) continue;
      rt::TGridHeading d = h.GetDatum(col);
      d.caption = u"Freq. in " + name;
      h.PutDatum(d);
    }
  }
  // The key-word list was detached above only when it was taken; otherwise
  // the key-words holder frees it with itself.
  kw.reset();
  return result;
}

// ---- word-list file ----
rt::Status T_WholeWordlistHolder::SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth,
                                             int32_t pixels) {
  const uint8_t type = ResultsFile().MainFile.list_type;
  // An index holder saves its index through SaveIndex and refuses every type but word lists and
  // relationships.
  if (fIndexHandler) {
    if (type == kIndexWordListType) return SaveIndex(fname);
    if (type != kWordListType && type != kRelationshipsListType)
      return LoggedSaveFailure(
          fname, rt::Status::InvalidArgument("an index holder saves only word lists and relationships"));
  }
  rt::Status st;
  st = GuardedStatus("T_WholeWordlistHolder::SaveToFile", [&]() -> rt::Status {
    // Relationships name the index they were computed from.
    if (fIndexHandler && type == kRelationshipsListType)
      ResultsFile().SetParentFilename(fIndexHandler->FileNameOfIndex());
    ResultsFile().fCheck =
        MakeResultsFileHeader(kWordlistFileTool, ResultsFile().MainFile.list_type, cheight, cwidth, pixels);
    Settings().ftextsettings.lang.saved_with_results = 1;
    // The callback's status is kept in st; a callback that succeeded but a file not written whole
    // still gives an IOError.
    const bool whole = platform::SaveFileWhole(platform::ToUtf8(fname), [&](platform::Stream& f) {
      st = WriteStep(WriteHeader(f, ResultsFile().fCheck), "the header");
      if (st.ok()) st = SaveToStream(f);
      return st.ok();
    });
    if (st.ok() && !whole) st = rt::Status::IOError("the file could not be written whole");
    return st;
  });
  return LoggedSaveFailure(fname, std::move(st));
}

rt::Status T_WholeWordlistHolder::SaveIndex(const std::u16string& fname) {
  return rt::Guarded(
      [&]() -> rt::Status {
        // The index's files are open under its own name; they cannot be moved
        // by saving, so another name is refused rather than half an index
        // written under it.
        const std::u16string before = fIndexHandler->FileNameOfIndex();
        // The name is set to test whether it differs and set back when it does. Example: an index
        // opened as "a" and saved as "b" is refused and keeps "a".
        fIndexHandler->SetFileNameOfIndex(fname);
        if (fIndexHandler->FilenameHasChanged()) {
          fIndexHandler->SetFileNameOfIndex(before);
          return LoggedSaveFailure(fname,
                                   rt::Status::InvalidArgument("an index is saved only under its own name"));
        }
        // An opened index holds its types in its type tree: the lemmas of its
        // words go along with them.
        if (fIndexHandler->fIndexMode == kIndexReadOnly && fIndexHandler->TypeIndexTree) {
          TIndexLookups look(*fIndexHandler);
          look.SetupSortedWords();
          fIndexWords->CopyLemmasToIndex(look);
        }
        if (!fIndexHandler->Save(Notes().lines, fIndexWords->GridHeadings()))
          return LoggedSaveFailure(fname, WriteStep(false, "the index files"));
        // A saved index's words count as unmodified.
        fIndexWords->ListModifications = 0;
        return rt::Status::OK();
      },
      [&](const std::exception& e) {
        return LoggedSaveFailure(fname, StatusOfException("T_WholeWordlistHolder::SaveIndex", e));
      });
}

rt::Status T_WholeWordlistHolder::SaveToStream(platform::Stream& Stream) {
  return GuardedStatus("T_WholeWordlistHolder::SaveToStream", [&]() -> rt::Status {
    // The main list's count is set from the list of the file's type; other types leave it as it
    // was.
    switch (ResultsFile().MainFile.list_type) {
      case kWordListType:
        ResultsFile().SetMainListCount(fWLWords()->EntryCount());
        break;
      case kIndexWordListType:
        ResultsFile().SetMainListCount(fIndexWords->EntryCount());
        break;
      case kRelationshipsListType:
        if (fIndexHandler) ResultsFile().SetMainListCount(fIndexHandler->RelationshipsList()->EntryCount());
        break;
      case kConsistencyListType:
        if (fDetailedConsistencyList())
          ResultsFile().SetMainListCount(fDetailedConsistencyList()->EntryCount());
        break;
      default:
        break;
    }
    rt::Status st = TCorvantisholder::SaveToStream(Stream);
    if (!st.ok()) return st;
    // The stored version is raised to at least 11: 9 becomes 11, 12 stays 12.
    fWLWords()->SetVersionNumber(std::max(11, fWLWords()->GetVersionNumber()));
    return SaveSections(FileSections(), *this, Stream,
                        TWordlistFileParts::OfType(ResultsFile().MainFile.list_type));
  });
}

T2_BooleanRec T_WholeWordlistHolder::ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool) {
  (void)as_tool;  // word-list files are files of tool 0 whoever reads them
  return TCorvantisholder::ReadWholeFromFile(fname, kWordlistFileTool);
}

// What a word-list file read fills before the holder takes it.
struct TWordlistFileState : THolderFileState {
  TWordlistFileParts parts;
  keelbox::TWordlist_settings_rec settings{};
  std::unique_ptr<TCVWordList> words;
  std::unique_ptr<TCVStatsList> stats;
  std::unique_ptr<TKeyWordList> keywords;
  std::unique_ptr<TDetailedConsistencyList> consistency;
  std::unique_ptr<TRelationshipsList> relationships;
};

// Example: a word list writes word list, statistics and key-word data; a consistency list writes
// consistency and statistics; a relationships list writes only relationships; any other type
// writes nothing.
TWordlistFileParts TWordlistFileParts::OfType(uint8_t list_type) {
  TWordlistFileParts p;
  p.word_list = list_type == kWordListType;
  p.consistency = list_type == kConsistencyListType;
  p.statistics = p.word_list || p.consistency;
  p.key_word_data = p.word_list;
  p.relationships = list_type == kRelationshipsListType;
  return p;
}

namespace {

using H = T_WholeWordlistHolder;
using F = TWordlistFileState;
using P = TWordlistFileParts;

// Word lists of version 1 and later carry key-word data after the statistics.
bool HoldsKeyWordData(const F& f) { return f.words->GetVersionNumber() > 0; }

// The read the table's log line names.
constexpr std::string_view kSectionsReader = "T_WholeWordlistHolder::ReadWholeFromStream";

}  // namespace

// Built once and kept; its order is the order sections are written and read. Each section says
// when it is written, and may say whether an older file holds it.
const T_WholeWordlistHolder::TFileSections& T_WholeWordlistHolder::FileSections() {
  static const platform::Lasting<TFileSections> table("word-list sections", kSectionsReader, [] {
    std::vector<TFileSection> t;
    TFileSection settings;
    settings.name = "the word-list settings";
    settings.write = [](H& h, platform::Stream& s) {
      // The settings record is written as raw bytes, so its layout is part of the file format.
      return WroteOk(s.Write(&h.WordlistSettings, sizeof h.WordlistSettings) == sizeof h.WordlistSettings);
    };
    settings.read = [](H&, platform::Stream& s, F& f) {
      return ReadOk(s.Read(&f.settings, sizeof f.settings) == sizeof f.settings);
    };
    t.push_back(settings);

    t.push_back(TFileSection::Notes());
    // The fresh lists take the language of the text settings.
    t.push_back(TFileSection::TextSettings([](H& h, F& f) {
      const uint32_t lcid = f.text_settings.lang.LanguageId();
      for (TCVBaseLemmaMatchCapableList* l : SectionLists(FileSections(), h, &f)) l->SetLCID(lcid);
      if (f.relationships) f.relationships->SetLCID(lcid);
    }));

    t.push_back(TFileSection::List<&F::words>(
        "the word list", &P::word_list, 0,
        [](H& h, F& f) {
          f.words = std::make_unique<TCVWordList>(
              &h, &TWordlistEntry::MakeRow, rt::TListSignature{Signature()}, rt::TListKind{kWordListType});
        },
        nullptr,
        [](H&, platform::Stream& s, F& f) {
          if (rt::Status st = f.words->ReadFromStream(s); !st.ok()) return st;
          f.HasAllDataFields = !f.words->StoredListInfo.Has(rt::slSomeDataFieldsMissing);
          // A file with affixes but no tag treatment is read as keeping tags as prefixes.
          if (f.text_settings.wordlist_tag_treatment == 0 && f.words->StoredListInfo.Has(rt::slHasAffixes))
            f.text_settings.wordlist_tag_treatment = 1;
          return rt::Status::OK();
        }));

    t.push_back(TFileSection::List<&F::consistency>(
        "the consistency list", &P::consistency, 3,
        [](H& h, F& f) {
          f.consistency = std::make_unique<TDetailedConsistencyList>(
              &h, &rt::MakeRowOf<TDetailedConsistencyEntry>, rt::TListSignature{Signature()},
              rt::TListKind{kConsistencyListType});
        },
        [](H& h, platform::Stream& s) {
          return h.fDetailedConsistencyList() ? h.fDetailedConsistencyList()->SaveToStream(s)
                                              : WroteOk(false);
        }));

    // The statistics follow the word list or the consistency list, and end
    // a consistency file.
    t.push_back(TFileSection::List<&F::stats>(
        "the statistics", &P::statistics, 2,
        [](H& h, F& f) {
          f.stats = std::make_unique<TCVStatsList>(
              &h, rt::TListKind{kStatsListType}, rt::TGridKind{kStatsGridKind},
              &rt::MakeRowOf<TCVBaseStatsEntry>, rt::TListSignature{Signature()});
        },
        nullptr,
        [](H&, platform::Stream& s, F& f) {
          if (rt::Status st = f.stats->ReadFromStream(s); !st.ok()) return st;
          // Statistics follow either the consistency list or the word list, whichever this file
          // type has.
          TCVBaseLemmaMatchCapableList& main =
              f.consistency ? static_cast<TCVBaseLemmaMatchCapableList&>(*f.consistency) : *f.words;
          // A single statistics row marks the main list's texts as checked.
          if (f.stats->EntryCount() == 1) main.StoredListInfo.Set(rt::slTextsChecked, true);
          f.stats->Set1Sort(0, 1, 0);
          return rt::Status::OK();
        }));

    // The key-word data: the key-word list, its settings and the colours;
    // a word list of version 0 has none.
    TFileSection keywords =
        TFileSection::List<&F::keywords>("the key-word list", &P::key_word_data, 1, [](H& h, F& f) {
          f.keywords = std::make_unique<TKeyWordList>(&h, &rt::MakeRowOf<TKeyWordEntry>,
                                                      rt::TListSignature{rt::CurrentSignature(2)},
                                                      rt::TListKind{kKeyWordListType});
          // A file without key-word settings keeps the holder's.
          if (h.fKeywordsList()) f.keywords->KWSettings = h.fKeywordsList()->KWSettings;
        });
    // A version-0 word list has no key-word list, settings or colours, so those three sections are
    // skipped on its read.
    keywords.in_read_file = HoldsKeyWordData;
    t.push_back(keywords);
    TFileSection kw_settings;
    kw_settings.name = "the key-word settings";
    kw_settings.written_when = &P::key_word_data;
    kw_settings.in_read_file = HoldsKeyWordData;
    kw_settings.write = [](H& h, platform::Stream& s) {
      return WroteOk(h.ResultsFile().KWSettingsSaved(s, h.fKeywordsList()->KWSettings));
    };
    kw_settings.read = [](H& h, platform::Stream& s, F& f) {
      return ReadOk(h.ResultsFile().KWSettingsRead(s, f.keywords->KWSettings, f));
    };
    t.push_back(kw_settings);
    TFileSection colours = TFileSection::Colours(&P::key_word_data);
    colours.in_read_file = HoldsKeyWordData;
    t.push_back(colours);

    // The relationships belong to the index handler (a holder without one
    // neither saves nor reads them), and are taken by hand.
    TFileSection relationships;
    relationships.name = "the relationships list";
    relationships.written_when = &P::relationships;
    // Uses the index handler; ReadWordlistFile refuses a relationships file before this runs when
    // there is none.
    relationships.make = [](H& h, F& f) {
      f.relationships = std::make_unique<TRelationshipsList>(
          &h, h.fIndexWords.get(), h.fIndexHandler.get(), h.fIndexHandler->FileNameOfIndex(),
          h.fIndexHandler->RelationshipsList()->fSettings, Signature());
    };
    relationships.write = [](H& h, platform::Stream& s) {
      // A holder without an index handler writes nothing here and still succeeds.
      return h.fIndexHandler ? h.fIndexHandler->RelationshipsList()->SaveToStream(s) : rt::Status::OK();
    };
    relationships.read = [](H&, platform::Stream& s, F& f) { return f.relationships->ReadFromStream(s); };
    t.push_back(relationships);
    return t;
  }());
  return *table;
}

// Makes the holder's own lists through the section table.
void T_WholeWordlistHolder::MakeOwnLists() { MakeHolderLists(FileSections(), *this); }

rt::Status T_WholeWordlistHolder::ReadWholeFromStream(platform::Stream& Stream) {
  const rt::TBusyDontShowData busy(false);  // cleared on every way out
  TWordlistFileState fresh;
  StartFileState(fresh);
  // The holder takes the fresh state only when every section was read.
  const rt::Status st = THolderResultsFile::ReadAllOrNothing(
      "T_WholeWordlistHolder::ReadWholeFromStream", fresh,
      [&](TWordlistFileState& f) { return ReadWordlistFile(Stream, f); },
      [&](TWordlistFileState& f) { TakeWordlistFile(f); });
  // A read that failed part way may have made many rows: they go with
  // yields, as the holder's own lists do; those of a read a stop ended are
  // left to the holder's free, which the stop does not wait for.
  if (!st.ok())
    for (TCVBaseLemmaMatchCapableList* l : SectionLists(FileSections(), *this, &fresh)) {
      // After a stop, the rows are left for the holder's later free rather than freed now, so the
      // read can return at once.
      if (!rt::StopRequested()) {
        l->FreeAllRowsWithYields();
        continue;
      }
      LeaveRowsToLaterFree(*l);
    }
  // A successful read leaves every list marked unmodified.
  if (st.ok()) ClearListsModified(true);
  WriteSettingsToLog(st.ok(), u"ReadWholeFromStream");
  return st;
}

rt::Status T_WholeWordlistHolder::ReadWordlistFile(platform::Stream& Stream, TWordlistFileState& fresh) {
  rt::Status st = ReadBaseParts(Stream, fresh);
  if (!st.ok()) return st;
  const uint8_t type = fresh.MainFile.list_type;
  // Relationships belong to an index, and there is none to take them.
  if (type == kRelationshipsListType && !fIndexHandler)
    return rt::Status::InvalidArgument("relationships need an open index");
  if (type != kWordListType && type != kConsistencyListType && type != kRelationshipsListType)
    return rt::Status::Corruption("not a word list, consistency list or relationships list");
  fresh.parts = TWordlistFileParts::OfType(type);
  // Only the lists of this type's parts are made and read.
  MakeSectionLists(FileSections(), *this, fresh, &fresh.parts);
  return ReadSections(FileSections(), *this, Stream, fresh, fresh.parts);
}

void T_WholeWordlistHolder::TakeWordlistFile(TWordlistFileState& fresh) {
  TakeFileState(fresh);
  // The old settings move into fresh and are dropped with it.
  std::swap(WordlistSettings, fresh.settings);
  // A relationships file replaces only the handler's relationships list; every other list and
  // heading stays.
  if (fresh.relationships) {
    // The holder's own lists, and their headings, stay as they are.
    fresh.relationships->ListModifications = 0;
    fIndexHandler->SetRelationshipsList(std::move(fresh.relationships));
    SetCVBaseListsLCIDToTextSettingsLCID();
    return;
  }
  // The registry is emptied before the holder's lists are replaced, then rebuilt from the lists
  // taken.
  CVBaseLists().Clear();
  TakeSectionLists(FileSections(), *this, fresh, &fresh.parts);
  ClearBaseLists();
  SetCVBaseListsLCIDToTextSettingsLCID();
}

}  // namespace cv
