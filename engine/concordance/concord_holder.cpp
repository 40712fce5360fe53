/*
 * Runs a concordance search over chosen texts and keeps its results. T_WholeConcordHolder feeds
 * each text through a TConcordBufferProcessor into a hit sink and records texts with and without
 * hits. It then builds the derived lists, applies the stop list, removes duplicate lines, and
 * writes notes and batch saves. A run's options are captured in search_options_, either from the
 * store by ConcordSearchOptionsNow or from an export through Taken(), while fSettings carries the
 * concordance settings that the run and the derived lists read and change. ComputeCollocates,
 * ComputeClusters and ComputePatterns only start their work while derived_walk_ exists, and
 * WalkDerivedLists then feeds all three in one pass over the lines; without the walk the same
 * methods compute directly. Each step after the search checks for a stop first, and work_done
 * records which lists were made.
 */
#include "engine/concordance/concord_holder.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <exception>
#include <optional>

#include "engine/concordance/line_words.h"
#include "engine/cvm/batch_save_zip.h"
#include "engine/texts/html_utils.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/languages.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/stoppable_sort.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"
#include "settings_store/menus.h"

namespace cv {

namespace {

// The steps after a search (the derived lists, the plot, the timeline, the
// closing steps over the lines) each make their way over every hit: once a
// stop is asked for, none of them starts, and the run ends as a stopped
// run does.
bool StepsAfterTheSearchGoOn() { return !rt::StopRequested(); }

// If the store gives no text settings, a zeroed record is used instead, with a language id and '<'
// and '>' as the delimiters of tags to ignore.
keelbox::TTextsett_rec32 StoreTextSettings() {
  keelbox::TTextsett_rec32 t{};
  if (!GetTextSettings(&t)) {
    t = keelbox::TTextsett_rec32{};
    t.lang.language = 0x0409;
    t.ignore_tags.opening[0] = u'<';
    t.ignore_tags.closing[0] = u'>';
  }
  return t;
}

using rt::Log;

using rt::Num;

// A slash is added only between a non-empty folder lacking one and the short name: "a/b" and
// "t.txt" give "a/b/t.txt", and an empty folder gives "t.txt".
std::u16string FullNameOf(const TChosenFileDetailsFullRec& d) {
  std::u16string folder = d.folder_name;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder + d.short_name;
}

// The part after the last '/', or the whole name when there is none.
std::u16string BareName(const std::u16string& full) {
  const size_t slash = full.find_last_of(u'/');
  return slash == std::u16string::npos ? full : full.substr(slash + 1);
}

}  // namespace

// Reads everything a search needs from the settings store into one TConcordSearchOptions, so a run
// works from this snapshot; tool chooses whose stop list, duplicate and fast-processing settings
// are read.
TConcordSearchOptions ConcordSearchOptionsNow(uint8_t tool) {
  TConcordSearchOptions o;
  GetConcSaveRec(&o.settings);
  o.holder_settings.ReadFromStore();
  o.holder_settings.ftextsettings = StoreTextSettings();
  o.wanted_per_sw = o.settings.EntriesWantedPerSw;
  o.skip_punctuation = o.settings.SkipPunctuation != 0;
  o.randomising = GetRandomising() != 0;
  o.random_range = GetRandomRange();
  // The filter is the concordance tool's whichever tool runs the search.
  if (GetUseUserFilter(rt::kConcordTool) != 0)
    if (const char16_t* dll = GetUserDLLFileName()) o.user_filter = dll;
  // Any positive value of the tags-wanted setting turns tags on.
  o.tags_wanted = GetTagsWanted() > 0;
  o.stop_list_settings = GetStopListSettings(tool);
  o.remove_duplicates = GetRemoveDuplicatesAutomatically(tool) != 0;
  o.fast_minimal = GetFastMinimalProcessing(tool) != 0;
  o.report_texts = GetPostProcessSaveFilenames() != 0;
  keelbox::TRulerPlotWordCloudColoursRec ruler{};
  GetRulerPlotWordCloudFeatures(&ruler);
  o.ruler_segments = ruler.ruler_segments;
  o.timeline_wanted = GetCarryoutProcedureTagBoolean(kTimelineMenuItem) != 0;
  GetCollocateScriptSettings(&o.collocate_script);
  GetConcgramMutualChecks(&o.concgram_checks);
  return o;
}

T_WholeConcordHolder::T_WholeConcordHolder(TGetCentreOfMainFormEvent AOnCentreOfMainForm,
                                           TOnMainListEntriesKnown AOnMainEntriesKnown,
                                           std::shared_ptr<TTextTagHandler> aTextTagHandler,
                                           std::shared_ptr<TTagsToTranslateList> aTagsToTranslateList,
                                           std::shared_ptr<const THolderRunSettings> ARunTaken)
    : TCorvantisholder(std::move(AOnCentreOfMainForm), std::move(AOnMainEntriesKnown), nullptr,
                       std::move(aTextTagHandler), std::move(aTagsToTranslateList), ARunTaken),
      THolderBufferLink(this) {
  // A holder an export makes gets its run's options from the export.
  if (!ARunTaken) HoldSearchOptions(ConcordSearchOptionsNow(rt::current_tool_var()));
  fTagFileTagsVersion = 0;
  preferred_column_for_joint = -1;
  // Any stop state set before is cleared as the holder starts.
  rt::ClearStopStateAtRunStart();
  ResultsFile().MainFile.list_type = kConcordanceListType;
  // The lists (the collocates' spans taken from these settings) and the
  // search words, made as a read of a file makes them.
  fSettings = Taken()->concord;
  MakeOwnLists();
  // fCVBaseFilenames is a plain pointer into the with-search-word list, which the holder owns; the
  // destructor nulls it before the lists go.
  fCVBaseFilenames = fTextFilesWithSearchWord().get();
  NotFoundFilesForNotesList.clear();
  ClearBaseLists();
  // Fills fArrayOfSavedTags from the text tag handler when the array is empty, and applies the
  // tags to the lines.
  CopyTagFileTagsToArrayOfSavedTagsDifferent();
}

T_WholeConcordHolder::~T_WholeConcordHolder() {
  // Saved tags and the registered list pointers are dropped, and the plain file-list pointer
  // nulled, before any list is freed.
  fArrayOfSavedTags.clear();
  CVBaseLists().Clear();
  fCVBaseFilenames = nullptr;
  // In reverse file order: the derived lists, which read the concordance
  // list while they go, before the lines.
  FreeSectionLists(FileSections(), *this);
  // The reference word list goes last.
  fReferenceCorpusWordlist.reset();
}

void T_WholeConcordHolder::FreeListRowsWithYields() {
  // Returns at once while an exception is unwinding; otherwise rows are freed with yields between
  // them.
  if (std::uncaught_exceptions() != 0) return;
  // A walk kept by a stopped run (see ComputeExtras) is released first.
  walk_left_by_stop_.reset();
  // A plot row's marks may hold a context each: those only this holder
  // holds go first, with yields.
  if (TConcPlotList* plot = fConcPlotList().get()) {
    auto clear = [](TConcordancePlotEntry* row) {
      std::shared_ptr<TGeneralPlotDataList>& marks = row->data.general_PlotEntryList;
      // Marks shared with another owner (use_count above 1) are left for that owner to free.
      if (marks && marks.use_count() == 1) marks->ClearWithYields();
    };
    for (int32_t i = 0; i < plot->EntryCount(); ++i)
      if (TConcordancePlotEntry* row = plot->Row(i)) clear(row);
    // The overall row is cleared as well as each numbered row.
    clear(&plot->Overall());
  }
  // In reverse file order, as the holder frees its lists: the derived
  // lists (which read the lines) before the lines.
  std::vector<TCVBaseLemmaMatchCapableList*> lists = SectionLists(FileSections(), *this);
  for (auto l = lists.rbegin(); l != lists.rend(); ++l)
    if (*l) (*l)->FreeAllRowsWithYields();
}

void T_WholeConcordHolder::TakeRunSettings(const TConcordSearchOptions& options) {
  // Holder settings go in first, so the locale is taken from their text settings; then the
  // concordance settings and the options themselves.
  Settings() = options.holder_settings;
  SetCVBaseListsLCIDToTextSettingsLCID();
  fSettings = options.settings;
  HoldSearchOptions(options);
}

void T_WholeConcordHolder::HoldSearchOptions(const TConcordSearchOptions& options) {
  search_options_ = options;
  // The index of plain words is its caller's, for that run alone.
  search_options_.plain_words_at_once = nullptr;
}

void T_WholeConcordHolder::UpdateAllFileHandledInfo(bool first_file) {
  (void)first_file;
  Notes().UpdateAllFileHandledInfo();
}

// ---------------------------------------------------------------------------
// The run.

void T_WholeConcordHolder::CopySearchWordItemsToFSWSEtc(const rt::TSearchWordItems& Asearchworditems) {
  fSWs()->CopySettingsFrom(Asearchworditems);
  // Settings are copied and the list emptied, then each typed-in word is added once: a word
  // already present is skipped, so "cat, cat" gives one entry.
  fSWs()->Clear();
  for (const std::u16string& w : Asearchworditems.TypedInWordsAsStringlist())
    if (fSWs()->TypeInIndexOf(w) < 0) fSWs()->AddedSearchWords(w);
  fConcordanceList()->fsearch_words_to_seek = Asearchworditems.SearchesPlannedCount();
  // The found counter only grows to the item count, keeping the counts it has; a negative count is
  // treated as 0.
  const size_t want = static_cast<size_t>(std::max(Asearchworditems.Count(), 0));
  if (fConcordanceList()->sws_found_counter.size() < want)
    fConcordanceList()->sws_found_counter.resize(want, 0);
}

// Up to four search words joined by ", ", then up to four context words each joined by "-": search
// words cat and dog with context sat give "cat, dog-sat"; with no search words the first context
// word gets no "-".
std::u16string T_WholeConcordHolder::RunTitle(const rt::TBaseSearchItems& sws,
                                              const rt::TBaseSearchItems& contexts) {
  std::u16string title;
  for (int i = 0; i < std::min(4, sws.Count()); ++i) {
    if (!title.empty()) title += u", ";
    title += sws.TypedInWord(i);
  }
  for (int i = 0; i < std::min(4, contexts.Count()); ++i) {
    if (!title.empty()) title += u"-";
    title += contexts.TypedInWord(i);
  }
  return title;
}

// Runs with the options the holder holds now; the next overload takes explicit options.
rt::Status T_WholeConcordHolder::MakeConcordance(
    TProgressPercent ARemoveDuplicatesProgress, TConcordShowIndividualProgress aConcordShowIndividualProgress,
    TCVFileDetails& DataToProcess, rt::TSearchWordItems& searchworditems,
    rt::TContextWordItems& ContextWordItems, rt::TExclusionWordItems& ExclusionWordItems,
    rt::TTagContextWordItems& TagContextWordItems, int32_t save_automatically_number,
    int32_t& convertedtoUnicode, uint8_t type_of_list, uint8_t ABatchMode, bool aSWBatchMode,
    bool jumping_to_SW_place, THitSink* hits) {
  // A copy: the run holds its options in place of these.
  const TConcordSearchOptions options = search_options_;
  return MakeConcordance(
      options, std::move(ARemoveDuplicatesProgress), std::move(aConcordShowIndividualProgress), DataToProcess,
      searchworditems, ContextWordItems, ExclusionWordItems, TagContextWordItems, save_automatically_number,
      convertedtoUnicode, type_of_list, ABatchMode, aSWBatchMode, jumping_to_SW_place, hits);
}

rt::Status T_WholeConcordHolder::MakeConcordance(
    const TConcordSearchOptions& options, TProgressPercent ARemoveDuplicatesProgress,
    TConcordShowIndividualProgress aConcordShowIndividualProgress, TCVFileDetails& DataToProcess,
    rt::TSearchWordItems& searchworditems, rt::TContextWordItems& ContextWordItems,
    rt::TExclusionWordItems& ExclusionWordItems, rt::TTagContextWordItems& TagContextWordItems,
    int32_t save_automatically_number, int32_t& convertedtoUnicode, uint8_t type_of_list, uint8_t ABatchMode,
    bool aSWBatchMode, bool jumping_to_SW_place, THitSink* hits) {
  (void)aSWBatchMode;
  return MakeConcordanceWith(
      options, std::move(ARemoveDuplicatesProgress), std::move(aConcordShowIndividualProgress), DataToProcess,
      searchworditems, ContextWordItems, ExclusionWordItems, TagContextWordItems, save_automatically_number,
      convertedtoUnicode, type_of_list, ABatchMode, jumping_to_SW_place, hits);
}

rt::Status T_WholeConcordHolder::MakeConcordanceWith(
    const TConcordSearchOptions& options, TProgressPercent ARemoveDuplicatesProgress,
    TConcordShowIndividualProgress aConcordShowIndividualProgress, TCVFileDetails& DataToProcess,
    rt::TSearchWordItems& searchworditems, rt::TContextWordItems& ContextWordItems,
    rt::TExclusionWordItems& ExclusionWordItems, rt::TTagContextWordItems& TagContextWordItems,
    int32_t save_automatically_number, int32_t& convertedtoUnicode, uint8_t type_of_list, uint8_t ABatchMode,
    bool jumping_to_SW_place, THitSink* hits) {
  const auto started = platform::SteadyNow();
  // Every timing slot is zeroed, so the notes show only this run's times.
  for (int i = 0; i < rt::kProcessTimeSlots; ++i) rt::SetProcessTimeMs(i, 0);
  auto ms_since = [](std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::SteadyNow() - t0).count();
  };
  // Held while the texts are read, cleared before the derived lists (and on
  // any way out).
  std::optional<rt::TBusyDontShowData> busy(std::in_place, true, false);
  CheckWhetherLMSRListNeeded();
  StartCountingHeaderCuts();
  // Left at 0 by this method.
  convertedtoUnicode = 0;
  rt::ClearStopStateAtRunStart();
  batch_mode_ = ABatchMode;
  const int32_t n_texts = DataToProcess.FileCount();
  Log(u"processing " + Num(n_texts) + u" files");
  bool result = false;
  // A run with no texts fails here, before any list is cleared; busy is released by its
  // destructor.
  if (n_texts <= 0) return rt::Status::InvalidArgument("no texts were chosen");
  NotFoundFilesForNotesList.clear();
  fTextFilesWithoutSearchWord()->Clear();
  // fSettings from the options replaces the holder's for this run.
  fSettings = options.settings;
  fSettings.sort_kinds[0] = 11;
  HoldSearchOptions(options);
  const uint32_t lcid = GetLCID();
  // The language id goes to every item set before the search words are copied into the holder, and
  // the engine is made with the same id.
  ContextWordItems.SetLCID(lcid);
  ExclusionWordItems.SetLCID(lcid);
  searchworditems.SetLCID(lcid);
  CopySearchWordItemsToFSWSEtc(searchworditems);
  TagContextWordItems.SetLCID(lcid);
  rt::TSearchAndDoEngine engine(searchworditems.LCID());
  ResultsFile().MainFile.list_type = type_of_list;
  StartProcessUsingTextTagHandler();
  Notes().fTotalFilesToProcess = n_texts;
  fConcordanceList()->sw_limit_reached = false;
  // As the word list: the language's rule or the text settings' switch.
  const bool precomposed = rt::LanguageHasCombiningCharacters(Settings().ftextsettings.lang.LanguageId()) ||
                           Settings().ftextsettings.require_precomposed != 0;
  ResultsFile().SuggestedFilename =
      DataToProcess.SuggestedFilename() + u"_" + RunTitle(searchworditems, ContextWordItems);
  if (!searchworditems.TypedInWordsAsStringlist().empty())
    Log(u"First search-word: \"" + searchworditems.TypedInWord(0) + u"\"");
  fConcordanceList()->fsearch_words_to_seek = searchworditems.SearchesPlannedCount();
  // The limit in 64-bit integers: a wanted value of 0x7FFFFFFF must not wrap.
  const int64_t limit = static_cast<int64_t>(fConcordanceList()->fsearch_words_to_seek) *
                        static_cast<int64_t>(fSettings.EntriesWantedPerSw);
  result = true;
  bool failed = false;
  TConcordLineSink lines = LineSinkFor(searchworditems, options.one_at_a_time);
  // A caller's sink, when given, takes the hits in place of the concordance list's own sink.
  THitSink& sink = hits ? *hits : lines;
  for (int32_t i = 0; i < n_texts; ++i) {
    if (rt::global_panic_state() != 0) break;
    // The limit is checked before each text, so a full sink stops the run before the next text is
    // read; a limit of 0 reads no text.
    if (static_cast<int64_t>(sink.Count()) >= limit) break;
    Notes().filechanges = T1ChosenFileAlteredFields{};
    TChosenFileDetailsFullRec d = DataToProcess.GetFullFileDetails(i);
    if (IsAPIRun) HandleScriptProgress(i, n_texts);
    // Hits before this text, to count what it adds.
    const int32_t before = sink.Count();
    if (!failed) {
      const bool made =
          MadeOneFileConcordance(i, n_texts, -1, precomposed, d, aConcordShowIndividualProgress, engine,
                                 searchworditems, ContextWordItems, ExclusionWordItems, TagContextWordItems,
                                 save_automatically_number, type_of_list, options, sink);
      // An empty text is skipped, its details left as they are; any other
      // text that cannot be read ends the run.
      result = made || LastTextWasEmpty;
      failed = !result;
      // An empty text skips the details update below; a failed one falls through to the break.
      if (!made && result) continue;
    }
    if (failed) break;
    // The hits this text added: 12 before and 19 after give 7.
    Notes().filechanges.altered_value = sink.Count() - before;
    DataToProcess.AdjustDetailsOf(i, Notes().filechanges);
  }
  rt::Status why;
  if (!result) why = rt::Status::IOError("a text could not be concorded");
  rt::SetProcessTimeMs(kConcordanceListType, ms_since(started));
  // Batch runs build their derived lists here, before zipping, while busy is still held.
  if (type_of_list == kConcordanceListType && ABatchMode >= 1) {
    ComputeExtras(jumping_to_SW_place);
    // The zip is made only when every text went well.
    if (result && BatchRec && BatchRec->Zip_Too) {
      result = BatchZipFromTempDir(*this, *BatchRec, u".cnc", BatchRec->ZipShortFilename, n_texts);
      if (!result) why = rt::Status::IOError("the batch results could not be zipped");
    }
  }
  busy.reset();
  if (result && type_of_list == kConcordanceListType) {
    // Derived lists once per run (a batch run computed them above).
    if (ABatchMode == 0) ComputeExtras(jumping_to_SW_place);
    // The closing steps over the lines end at a stop as the derived lists do.
    if (StepsAfterTheSearchGoOn() && (options.stop_list_settings & 0xFF) != 0 && Using_List(2))
      fConcordanceList()->CheckStops(LemMatchStopRelHolder, ((options.stop_list_settings >> 24) & 0xFF) != 0);
    if (StepsAfterTheSearchGoOn() && options.remove_duplicates)
      RemoveDuplicateLines(ARemoveDuplicatesProgress);
    if (ABatchMode == 0) {
      fConcordanceList()->ListModifications |= rt::ModBit(3);
      // The count of texts leaves out those recorded as dud.
      StartStandardNotes(0, kConcordanceListType, u"MakeConcordance",
                         u"based on " + Num(n_texts - Notes().dud_compute_files.Count()) + u" texts");
      if (!fArrayOfSavedTags.empty())
        Notes().Add(Num(static_cast<int64_t>(fArrayOfSavedTags.size())) + u" tags handled");
      AddNotesOnSWResults();
      fTextFilesWithoutSearchWord()->SortAlphabetically();
      // Slot 42 (a whole run's time) is never filled by a concordance, so
      // after the zeroing at the start of the run it adds no note.
      for (int list : {static_cast<int>(kConcordanceListType), 42}) Notes().AddATimingNote(list);
      if (!options.fast_minimal)
        for (int list : {5, 13, 14, 12, 20}) Notes().AddATimingNote(list);
      if (options.report_texts) CopyFilenameDetailsToNotepad(u"", false);
    }
    // Lines are saved when a save number is given and a batch record exists, in batch mode or not.
    if (fConcordanceList()->EntryCount() > 0 && save_automatically_number > 0 && BatchRec)
      BatchSaveToTempDir(*this, *BatchRec, ResultsFile().SourceTextFilename, save_automatically_number,
                         n_texts, 0);
  }
  // why holds only the failures set above; a stop does not itself set an error here.
  return why;
}

void T_WholeConcordHolder::ComputeExtras(bool jumping_to_SW_place) {
  // A stop asked for during the search, or in one of the steps below, ends
  // the run: no later step starts.
  if (FastMinimalProcessing() || !StepsAfterTheSearchGoOn()) return;
  // Each timed step is skipped at a stop; when it runs, its milliseconds go to the list's slot.
  auto timed = [](int list_type, const std::function<void()>& f) {
    if (!StepsAfterTheSearchGoOn()) return;
    const auto t0 = platform::SteadyNow();
    f();
    rt::SetProcessTimeMs(
        list_type, std::chrono::duration_cast<std::chrono::milliseconds>(platform::SteadyNow() - t0).count());
  };
  // While derived_walk_ exists, ComputeCollocates, ComputeClusters and ComputePatterns only start
  // their walks in it, and WalkDerivedLists does the work.
  derived_walk_ = std::make_unique<TDerivedWalk>();
  // Done runs on every way out and leaves derived_walk_ empty, so later calls to those Compute
  // methods compute directly.
  struct Done {
    std::unique_ptr<TDerivedWalk>& w;
    std::unique_ptr<TDerivedWalk>& left;
    ~Done() {
      // A stopped run does not wait for the counts it began to go.
      if (rt::RunStopped() && std::uncaught_exceptions() == 0)
        left = std::move(w);
      else
        w.reset();
    }
  } done{derived_walk_, walk_left_by_stop_};
  // Collocates, clusters and patterns are started here and fed together.
  const std::function<void()> starts[3] = {[this] { ComputeCollocates(); },
                                           [this] { ComputeClusters(false); }, [this] { ComputePatterns(); }};
  for (int k = 0; k < 3; ++k) {
    if (!StepsAfterTheSearchGoOn()) return;
    const auto t0 = platform::SteadyNow();
    // A start's time is added to its list's total, so each list's timing includes its set-up.
    starts[k]();
    derived_walk_->ns[k] +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(platform::SteadyNow() - t0).count();
  }
  WalkDerivedLists(*derived_walk_);
  // The plot is skipped when the run jumps to the search word's place.
  if (!jumping_to_SW_place) timed(12, [this] { ComputePlot(false); });
  timed(20, [this] { ComputedTimeline(); });
}

void T_WholeConcordHolder::WalkDerivedLists(TDerivedWalk& w) {
  TConcordanceList& lines = *fConcordanceList();
  TLineWords words(lines);
  // Each list stops taking lines as its own loop did: collocates at a stop
  // asked for, clusters and patterns at the strongest stop only.
  bool collocates = w.collocates != nullptr;
  bool others = w.clusters != nullptr || w.patterns != nullptr;
  auto since = [](std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(platform::SteadyNow() - t0).count();
  };
  try {
    for (int32_t i = 0; i < lines.EntryCount(); ++i) {
      // Each flag only goes from true to false; once both are false no further line is taken.
      if (collocates && rt::StopRequested()) collocates = false;
      if (others && rt::global_panic_state() >= 2) others = false;
      if (!collocates && !others) break;
      TConcordanceEntry* e = lines.Row(i);
      // Missing and deleted rows are skipped.
      if (!e || e->GetDeleted()) continue;
      // Lines with no text still go to collocates, but not to clusters or patterns.
      const bool empty = e->fData.conc_line.size() == 0;
      if (empty && !collocates) continue;
      rt::MyYieldProcess();
      // One word split of the line serves all three lists.
      words.SetLine(e->fData);
      // t0 restarts after each list, so each ns total holds only its own list's time.
      auto t0 = platform::SteadyNow();
      if (collocates) {
        fCollocateList()->CollocatesOfLine(*w.collocates, i, e->fData, words);
        w.ns[0] += since(t0);
        t0 = platform::SteadyNow();
      }
      if (!others || empty) continue;
      if (w.clusters) {
        fClusterList()->ClustersOfLine(*w.clusters, e->fData, words);
        w.ns[1] += since(t0);
        t0 = platform::SteadyNow();
      }
      if (w.patterns) {
        fPatternsList()->PatternsOfLine(*w.patterns, e->fData, words);
        w.ns[2] += since(t0);
      }
    }
  } catch (...) {
    // The clusters counted so far are kept, as their own walk keeps them.
    if (w.clusters) fClusterList()->FinishClusters(*w.clusters);
    throw;
  }
  // A stop, in the walk or in a list's finish, leaves the lists not yet
  // finished unmade: their sorts and rows take a host call per collocate or
  // pattern.
  if (!StepsAfterTheSearchGoOn()) return;
  auto t0 = platform::SteadyNow();
  if (w.collocates) fCollocateList()->FinishCollocates(*w.collocates);
  w.ns[0] += since(t0);
  if (!StepsAfterTheSearchGoOn()) return;
  t0 = platform::SteadyNow();
  // clusters_on is set whenever ComputeClusters ran in the walk, even if its start gave nothing,
  // so the count and the message are still brought up to date.
  if (w.clusters_on) {
    if (w.clusters) fClusterList()->FinishClusters(*w.clusters);
    max_clusters_found = fClusterList()->max_clusters_found;
    fClusterList()->ReportProgressShortMessage(u"");
    // A stop at the strongest level leaves the list unmade.
    work_done.Clusters_computed = rt::global_panic_state() < 2;
  }
  w.ns[1] += since(t0);
  if (!StepsAfterTheSearchGoOn()) return;
  t0 = platform::SteadyNow();
  if (w.patterns_on) {
    if (w.patterns) fPatternsList()->FinishPatterns(*w.patterns);
    work_done.Patterns_computed = true;
    fPatternsList()->ReportProgressShortMessage(u"");
  }
  w.ns[2] += since(t0);
  // Slots 5, 13 and 14 take the collocates, clusters and patterns times, in the order of ns;
  // integer division turns 1999999 ns into 1 ms.
  const int lists[3] = {5, 13, 14};
  for (int k = 0; k < 3; ++k) rt::SetProcessTimeMs(lists[k], w.ns[k] / 1000000);
}

int32_t T_WholeConcordHolder::RulerSegments() const { return Taken()->ruler_segments; }

bool T_WholeConcordHolder::ComputePlot(bool for_keywords) {
  (void)for_keywords;
  const int32_t segments = RulerSegments();
  const std::vector<std::u16string> sws = fSWs()->ComputePlainSearchWords();
  // With no texts holding hits, or no lines, this returns false without marking the plot computed.
  if (fTextFilesWithSearchWord()->EntryCount() == 0 || fConcordanceList()->EntryCount() == 0) return false;
  if (!StepsAfterTheSearchGoOn()) return false;
  struct Done {
    TConcordanceWorkDoneRec& w;
    // Once past the checks, Plot_computed is set on the way out, even if the list's computation
    // throws.
    ~Done() { w.Plot_computed = true; }
  } done{work_done};
  fConcPlotList()->ComputePlot(*fConcordanceList(), *fTextFilesWithSearchWord(), sws, segments);
  return fConcPlotList()->EntryCount() > 0;
}

// As ComputePlot, but the plot is made from collected hit positions; overall_marks is passed on to
// the list.
bool T_WholeConcordHolder::ComputePlotOfHits(const TConcordHitPositions& hits, bool overall_marks) {
  const int32_t segments = RulerSegments();
  const std::vector<std::u16string> sws = fSWs()->ComputePlainSearchWords();
  if (fTextFilesWithSearchWord()->EntryCount() == 0 || hits.Count() == 0) return false;
  if (!StepsAfterTheSearchGoOn()) return false;
  struct Done {
    TConcordanceWorkDoneRec& w;
    ~Done() { w.Plot_computed = true; }
  } done{work_done};
  fConcPlotList()->ComputePlot(hits, *fTextFilesWithSearchWord(), sws, segments, overall_marks);
  return fConcPlotList()->EntryCount() > 0;
}

std::unique_ptr<TConcordHitPositions> T_WholeConcordHolder::NewHitPositions() const {
  const keelbox::TGeneralPlotSettings& ps = fConcPlotList()->PlotSettings();
  // The context length is 0 when the plot settings want no context; the line limit comes from the
  // same settings.
  return std::make_unique<TConcordHitPositions>(PlotContextWanted(ps) ? PlotContextLength(ps) : 0,
                                                PlotContextMaxLines(ps));
}

TConcordSearchOptions T_WholeConcordHolder::OwnSearchOptions() const {
  // The held options, with settings, wanted-per-search-word and punctuation taken from the
  // holder's current fSettings.
  TConcordSearchOptions o = search_options_;
  o.settings = fSettings;
  o.wanted_per_sw = fSettings.EntriesWantedPerSw;
  o.skip_punctuation = fSettings.SkipPunctuation != 0;
  return o;
}

bool T_WholeConcordHolder::FastMinimalProcessing() const { return Taken()->fast_minimal; }

keelbox::TConcSettingsRec32 T_WholeConcordHolder::DerivedListSettings() const { return Taken()->concord; }

TConcordLineSink T_WholeConcordHolder::LineSinkFor(const rt::TSearchWordItems& sws, bool one_at_a_time) {
  // The sink gets the search words only when there is more than one or they are taken one at a
  // time; otherwise it gets null.
  return TConcordLineSink(*fConcordanceList(), sws.Count() > 1 || one_at_a_time ? &sws : nullptr);
}

bool T_WholeConcordHolder::ComputeClusters(bool After_Options_Chosen) {
  const keelbox::TConcSettingsRec32 store = DerivedListSettings();
  // Unless options were just chosen, cluster lengths come from the store; CollocatesStopAt comes
  // from the store either way.
  if (!After_Options_Chosen) {
    fSettings.ClusterNMIn = store.ClusterNMIn;
    fSettings.ClusterNMax = store.ClusterNMax;
  }
  fSettings.CollocatesStopAt = store.CollocatesStopAt;
  // The list is emptied even when there are no lines to count.
  fClusterList()->ReportProgressShortMessage(std::u16string(rt::msg::kClusters));
  // Inside ComputeExtras only the walk is started; success means a start state was made.
  if (derived_walk_) {
    derived_walk_->clusters_on = true;
    derived_walk_->clusters =
        fClusterList()->StartClusters(*fConcordanceList(), ClusterSettingsFrom(fSettings, GetLCID()));
    return derived_walk_->clusters != nullptr;
  }
  const bool made =
      fClusterList()->ComputeClusters(*fConcordanceList(), ClusterSettingsFrom(fSettings, GetLCID()));
  max_clusters_found = fClusterList()->max_clusters_found;
  fClusterList()->ReportProgressShortMessage(u"");
  // A stop at the strongest level leaves the list marked as not computed.
  work_done.Clusters_computed = rt::global_panic_state() < 2;
  return made;
}

bool T_WholeConcordHolder::ComputePatterns() {
  // With no lines, the pattern list is emptied and nothing else runs.
  if (fConcordanceList()->EntryCount() == 0) {
    fPatternsList()->Clear();
    return false;
  }
  CheckWhetherLMSRListNeeded();
  const bool stops = Using_List(rt::lmsrStop);
  // fSettings records whether the stop list is used, as 1 or 0.
  fSettings.stop_list_for_collocates = stops ? 1 : 0;
  // Lengths and frequencies as the store has them now; case as the line
  // preparation of this holder treats it.
  const keelbox::TConcSettingsRec32 store = DerivedListSettings();
  TPatternComputeSettings settings = PatternSettingsFrom(store, GetLCID());
  settings.case_sensitive = fSettings.CollocatesCaseSensitive != 0;
  // Every stop-list word is passed on in the pattern settings.
  if (stops)
    for (int32_t i = 0; i < LemMatchStopRelHolder.GetStoplistWordCount(); ++i)
      settings.stop_words.push_back(LemMatchStopRelHolder.GetStoplistWord(i));
  fPatternsList()->ReportProgressShortMessage(u"patterns");
  // As with clusters, inside ComputeExtras only the walk is started.
  if (derived_walk_) {
    derived_walk_->patterns_on = true;
    derived_walk_->patterns = fPatternsList()->StartPatterns(*fConcordanceList(), settings);
    return derived_walk_->patterns != nullptr;
  }
  fPatternsList()->ComputePatterns(*fConcordanceList(), settings);
  work_done.Patterns_computed = true;
  fPatternsList()->ReportProgressShortMessage(u"");
  return fPatternsList()->EntryCount() > 0;
}

bool T_WholeConcordHolder::ComputedTimeline() {
  // When the timeline is not wanted or there are no lines, nothing is changed or cleared.
  if (!Taken()->timeline_wanted || fConcordanceList()->EntryCount() == 0) return false;
  TCVTimelineList& t = *fTimeLineList();
  t.ReportProgressShortMessage(u"timelines");
  t.AssignTimelineSettings(TimelineSettingsInUse(*Taken()));
  // keep_timeline_rows 0 empties the old rows first; otherwise they are left for the steps below.
  if (t.fTimeLine_Settings.keep_timeline_rows == 0) t.Clear();
  // Each step goes over every line or text, a yield each; a stop at one of
  // them leaves the timeline unmade (its rows, one per search word, go).
  auto stopped = [&t] {
    if (StepsAfterTheSearchGoOn()) return false;
    t.Clear();
    t.SetListBusy(0);
    return true;
  };
  t.ComputingTimeline_1_SetupDates(*fConcordanceList());
  if (stopped()) return false;
  t.ComputingTimeline_2_InitEntries(fSWs()->TypedInWordsAsStringlist());
  // Steps 2 and 3 run back to back, with no stop check between them.
  t.ComputingTimeline_3_AddWordCounts(*fTextFilesWithSearchWord());
  if (stopped()) return false;
  t.ComputingTimeline_4_InsertTimeData(*fConcordanceList());
  if (stopped()) return false;
  t.FinalCompute();
  t.SetListBusy(0);
  work_done.Timeline_computed = true;
  t.ReportProgressShortMessage(u"");
  return t.EntryCount() > 0;
}

void T_WholeConcordHolder::DerivedListRead(uint8_t list_type, int32_t list_version) {
  // Cluster lists of version 10 or lower get their lengths set after reading; a plot with rows
  // gets its overall row rebuilt.
  if (list_type == kClusterListType && list_version <= 10) fClusterList()->SetClusterLengths();
  if (list_type == kPlotListType && fConcPlotList()->EntryCount() > 0) fConcPlotList()->RebuildOverallPlot();
}

// Lines that are duplicates have the same hash: the lines are put in order of
// their hashes (in row order among equal ones) and only lines of one hash are
// compared, so that, as when each line is compared with every later one, the
// first line of each set of duplicates stays and the others go. Every step
// yields; a stop in a run ends the removal with no line removed.
void T_WholeConcordHolder::RemoveDuplicateLines(const TProgressPercent& progress) {
  TConcordanceList& list = *fConcordanceList();
  const int32_t n = list.EntryCount();
  const uint8_t stop_level = rt::RunSortStopLevel();
  // A stop counts once the panic state reaches the sort's stop level.
  auto stopped = [stop_level] { return rt::global_panic_state() >= stop_level; };
  struct Keyed {
    uint64_t hash;
    int32_t row;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) {
    rt::MyYieldProcess();
    // A stop while keying returns before anything is marked.
    if (stopped()) return;
    const TConcordanceEntry* e = list.Row(i);
    // Deleted and missing rows take no part.
    if (e && !e->GetDeleted()) keyed.push_back({e->DuplicateHash(), i});
  }
  rt::TPacedYield pace(stop_level);
  // A stop during the sort also returns with nothing marked.
  if (!rt::StoppableStableSort(
          keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.hash < b.hash; }, pace))
    return;
  std::vector<TConcordanceEntry*> removed;
  // A step: a line taken or compared.
  auto step_stopped = [&] {
    rt::MyYieldProcess();
    if (!stopped()) return false;
    // On a stop, every line marked so far is unmarked before returning.
    for (TConcordanceEntry* r : removed) r->SetDeleted(false);
    return true;
  };
  int32_t percent = -1;
  for (size_t g = 0; g < keyed.size();) {
    // Percent done, computed in 64 bits: 250 of 1000 keyed lines gives 25, and progress is called
    // only when the value changes.
    const auto now = static_cast<int32_t>(static_cast<int64_t>(g) * 100 / static_cast<int64_t>(keyed.size()));
    if (progress && now != percent) progress(percent = now);
    size_t end = g + 1;
    while (end < keyed.size() && keyed[end].hash == keyed[g].hash) ++end;
    for (size_t a = g; a < end; ++a) {
      if (step_stopped()) return;
      TConcordanceEntry* first = list.Row(keyed[a].row);
      // A line already marked as a duplicate does not mark others.
      if (first->GetDeleted()) continue;
      for (size_t b = a + 1; b < end; ++b) {
        if (step_stopped()) return;
        TConcordanceEntry* later = list.Row(keyed[b].row);
        if (!later->GetDeleted() && later->IsDuplicateOf(*first)) {
          later->SetDeleted(true);
          removed.push_back(later);
        }
      }
    }
    g = end;
  }
  // Marked rows are removed in one Zap at the end; with none marked, the list is left as it is.
  if (!removed.empty()) list.Zap(false);
}

// Makes a line sink for this one text and runs the main overload with it.
bool T_WholeConcordHolder::MadeOneFileConcordance(
    int32_t fnumber, int32_t out_of, int32_t main_search_word_number, bool aRequiringPrecomposedCharacters,
    TChosenFileDetailsFullRec& d, TConcordShowIndividualProgress aConcordShowIndividualProgress,
    rt::TSearchAndDoEngine& SearchAndDoEngine, rt::TSearchWordItems& searchworditems,
    rt::TContextWordItems& ContextWordItems, rt::TExclusionWordItems& ExclusionWordItems,
    rt::TTagContextWordItems& TagContextWordItems, int32_t save_automatically_number, uint8_t type_of_list,
    const TConcordSearchOptions& options) {
  // Search words taken one at a time: the lines carry theirs in the set column.
  TConcordLineSink lines =
      LineSinkFor(searchworditems, main_search_word_number >= 0 || options.one_at_a_time);
  return MadeOneFileConcordance(fnumber, out_of, main_search_word_number, aRequiringPrecomposedCharacters, d,
                                std::move(aConcordShowIndividualProgress), SearchAndDoEngine, searchworditems,
                                ContextWordItems, ExclusionWordItems, TagContextWordItems,
                                save_automatically_number, type_of_list, options, lines);
}

bool T_WholeConcordHolder::MadeOneFileConcordance(
    int32_t fnumber, int32_t out_of, int32_t main_search_word_number, bool aRequiringPrecomposedCharacters,
    TChosenFileDetailsFullRec& d, TConcordShowIndividualProgress aConcordShowIndividualProgress,
    rt::TSearchAndDoEngine& SearchAndDoEngine, rt::TSearchWordItems& searchworditems,
    rt::TContextWordItems& ContextWordItems, rt::TExclusionWordItems& ExclusionWordItems,
    rt::TTagContextWordItems& TagContextWordItems, int32_t save_automatically_number, uint8_t type_of_list,
    const TConcordSearchOptions& options, THitSink& hits) {
  (void)out_of, (void)save_automatically_number;
  CheckWhetherLMSRListNeeded();
  const std::u16string full = FullNameOf(d);
  Log(u"folder: " + d.folder_name);
  Log(u"file: " + d.short_name);
  const int32_t before = hits.Count();
  // The sink's per-search-word counts are sized to the number of search items.
  hits.SizeCounts(searchworditems.Count());
  // A main search word number of 0 or more also counts as one at a time.
  const bool searching_one_word_at_a_time = main_search_word_number >= 0 || options.one_at_a_time;
  auto processor = std::make_unique<TConcordBufferProcessor>(
      this, fnumber == 0, aConcordShowIndividualProgress, &searchworditems, &ContextWordItems,
      &ExclusionWordItems, &TagContextWordItems, &SearchAndDoEngine, kConcordanceListType,
      aRequiringPrecomposedCharacters, searching_one_word_at_a_time, d.enciphered != 0, d.jump_list.get(),
      full, d.zip_entry, d.julian_date, d.last_write_time, TextTagHandler(), options, hits);
  processor->ChunkBytes = ChunkBytesOfTexts;
  ResultsFile().error_filename = d.short_name;
  // Every text tried is recorded, whether or not it gives hits.
  TextsOpened.push_back(full);
  int r = 0;
  bool made_entry = false;
  LastTextWasEmpty = false;
  for (;;) {
    if (processor->SetupTheBuffer() == 0) {
      // A set-up failure ends this text with r at 0.
      r = 0;
      // Set-up fails for a text of no bytes; a text that could not be
      // measured leaves a message.
      LastTextWasEmpty = processor->LastMessage().empty();
      if (fOnDudFile) fOnDudFile(processor->fFullFilename);
      break;
    }
    // ReadAndProcess takes the 1-based text number: 1 is success, 2 asks for a mid-stream
    // conversion and another pass, and any other value ends the text as failed.
    r = processor->ReadAndProcess(fnumber + 1);
    LargestChunkRead = std::max(LargestChunkRead, processor->LargestChunkRead());
    fConcordanceList()->SetTextFormat(rt::kTextFormatUnicode);
    if (r == 1) {
      // The new entry's index is the list's count before it is added.
      const int32_t count = fTextFilesWithSearchWord()->EntryCount();
      auto entry = TConcordFilenameEntry::Create(
          fTextFilesWithSearchWord().get(), static_cast<int64_t>(d.size), processor->fFullFilename,
          d.julian_date, d.record_version, d.zip_entry > 0 ? 1 : 0, count);
      TConcordFilenameEntry* e = entry.get();
      fTextFilesWithSearchWord()->Add(std::move(entry));
      fConcordanceList()->current_ConcFileEntry = e;
      made_entry = true;
      const int64_t words = processor->TextWords();
      // The word count is narrowed to int32 for the notes, the entry and running_words.
      Notes().filechanges.word_count = static_cast<int32_t>(words);
      if (d.zip_entry > 0) Notes().filechanges.text_format = 7;
      e->fData.base.words_in_source_file = static_cast<int32_t>(words);
      // The entry's hit count is what this text added to the sink.
      e->SetHits(hits.Count() - before);
      fSettings.running_words += static_cast<int32_t>(words);
      break;
    }
    if (r == 2) {
      processor->HandleDelayedMidStreamFileConversion(d);
      continue;
    }
    // Only r of 0 reports a dud file; other failure codes do not.
    if (r == 0 && fOnDudFile) fOnDudFile(processor->fFullFilename);
    break;
  }
  bool result = r == 1;
  // Every failure, an empty text included, is listed among the dud texts.
  if (!result) Notes().dud_compute_files.Add(processor->fFullFilename);
  if (hits.Count() == before) {
    // A text with no hits goes to the without-search-word list unless its wanted_state is 2; only
    // the first five bare names are kept for the notes.
    if (Notes().filechanges.wanted_state != 2) {
      TUnusedFileRec u;
      u.old.Juliandate = processor->TextualDateAndTime;
      u.old.wordcount = Notes().filechanges.word_count;
      u.filename = processor->fFullFilename;
      fTextFilesWithoutSearchWord()->Add(u);
      if (NotFoundFilesForNotesList.size() < 5)
        NotFoundFilesForNotesList.push_back(BareName(processor->fFullFilename));
    }
    // The entry added above for a read text with no hits is taken out again; it is the last row,
    // so Extract uses the last index.
    if (made_entry) {
      fConcordanceList()->current_ConcFileEntry = nullptr;
      fTextFilesWithSearchWord()->Extract(fTextFilesWithSearchWord()->EntryCount() - 1);
    }
  }
  // Name and date are kept before the processor is destroyed.
  const std::u16string processed_name = processor->fFullFilename;
  const double file_date = processor->FileDate;
  processor.reset();
  // In batch mode 1, each text that gave hits is saved on its own, and then the hits, lines and
  // counters are emptied so the next text starts from nothing.
  if (type_of_list == kConcordanceListType && batch_mode_ == 1) {
    fSettings.running_words = 0;
    if (hits.Count() > before && BatchRec) {
      ++BatchRec->files_saved;
      StartStandardNotes(BatchRec->files_saved, kConcordanceListType, u"MadeOneFileConcordance",
                         BareName(processed_name));
      // A failed save fails the text and so the run.
      result = result &&
               BatchSaveToTempDir(*this, *BatchRec, d.short_name, BatchRec->files_saved, out_of, file_date);
    }
    searchworditems.ClearHits();
    fConcordanceList()->Clear();
    // The counters go back to 0 but keep their size.
    fConcordanceList()->sws_found_counter.assign(fConcordanceList()->sws_found_counter.size(), 0);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Services for the derived computations.

int32_t T_WholeConcordHolder::CurrentContextSpans() {
  // The widest of the collocate and context horizons: MinSpan of the two lefts and MaxSpan of the
  // two rights, packed into one value by SpanAsWord.
  const TColloc_span c = CollocSpan(fSettings.CollocHorizons[0], fSettings.CollocHorizons[1]);
  const TColloc_span x = CollocSpan(fSettings.ContextHorizons[0], fSettings.ContextHorizons[1]);
  return SpanAsWord(TColloc_span{MinSpan(c.left, x.left), MaxSpan(c.right, x.right)});
}

std::u16string T_WholeConcordHolder::SearchWordAsFoundInLine(const TConcordEntryRec& rec,
                                                             const std::u16string& typed,
                                                             const std::u16string& plain) const {
  std::u16string r = plain;
  bool alnum = false;
  for (char16_t c : plain) alnum = alnum || std::iswalnum(static_cast<wint_t>(c));
  // The cut from the line between sw_starts and sw_finishes is used only when the typed form
  // differs from the plain one, the plain form has a letter or digit, and sw_starts is positive;
  // otherwise the plain form is used.
  if (rec.base.sw_starts > 0 && typed != plain && alnum) {
    const size_t from = static_cast<size_t>(rec.base.sw_starts);
    const size_t to = static_cast<size_t>(std::max<int32_t>(rec.base.sw_finishes, rec.base.sw_starts));
    // A start past the end of the line gives an empty string; the end is clipped to the line, and
    // a finish before the start gives an empty cut.
    r = from < rec.conc_line.size() ? rec.conc_line.substr(from, std::min(to, rec.conc_line.size()) - from)
                                    : u"";
  }
  // Without mark-up.
  std::u16string out;
  bool in_tag = false;
  // Characters from '<' through '>' are dropped, so "a<b>c</b>" gives "ac"; a '<' with no '>'
  // drops the rest.
  for (char16_t c : r) {
    if (c == u'<') in_tag = true;
    if (!in_tag) out += c;
    if (c == u'>') in_tag = false;
  }
  return out;
}

int32_t T_WholeConcordHolder::PreparedLineLength(int32_t row, TConcordEntryRec& rec) {
  // An empty line returns 0, with no progress report and no yield.
  if (rec.conc_line.empty()) return 0;
  const int32_t rows = fConcordanceList()->EntryCount();
  // Progress is reported on every 256th row (0, 256, 512, ...) as a percentage of all rows.
  if ((row & 0xFF) == 0 && rows > 0)
    if (rt::TListProgress* p = rt::ListProgress()) p->ThisPercent(row * 100 / rows);
  rt::MyYieldProcess();
  std::u16string copy = rec.conc_line.str();
  // With case-sensitive collocates, the line is stored back unchanged and its length returned;
  // otherwise the count Capitalised returns is the result.
  if (fSettings.CollocatesCaseSensitive) {
    rec.conc_line = std::move(copy);
    return static_cast<int32_t>(rec.conc_line.size());
  }
  const int32_t n = Capitalised(copy, true);
  rec.conc_line = std::move(copy);
  return n;
}

bool T_WholeConcordHolder::WithinCollocateLimits(const TCollocateLimits& limits, const std::u16string& word,
                                                 int32_t n_texts, int32_t freq) const {
  // Any panic state rejects every word; each bound below is inclusive, so a word of length 3
  // passes a minimum length of 3.
  if (rt::global_panic_state() != 0) return false;
  const int32_t len = static_cast<int32_t>(word.size());
  if (len < limits.min_length || len > limits.max_length) return false;
  if (freq < limits.min_freq || freq > limits.max_freq) return false;
  if (n_texts < limits.min_texts || n_texts > limits.max_texts) return false;
  return true;
}

std::vector<int32_t> T_WholeConcordHolder::SWSFoundCounter() const {
  // Returns a copy of the counts.
  return fConcordanceList()->sws_found_counter;
}

// ---------------------------------------------------------------------------
// Texts.

void T_WholeConcordHolder::ClearBaseLists() {
  // The file list's headings are cleared only when the list exists; the lists are then registered
  // afresh.
  if (fTextFilesWithSearchWord()) fTextFilesWithSearchWord()->ClearGridHeadings();
  RegisterLists();
  ResetGridHeadings();
}

void T_WholeConcordHolder::RegisterLists() {
  CVBaseLists().Clear();
  // Lists are registered in section order.
  for (TCVBaseLemmaMatchCapableList* l : SectionLists(FileSections(), *this))
    CVBaseLists().Add(l, fOnGetCentreOfMainForm);
}

void T_WholeConcordHolder::CheckBothTextFileListsUptoDate() {
  const uint8_t was = fSettings.ShowFullFilenamePath;
  // Full paths are switched on while names are matched and switched back at the end.
  fSettings.ShowFullFilenamePath = 1;
  TConcordFilenamelist& files = *fTextFilesWithSearchWord();
  const int32_t nf = files.EntryCount();
  std::vector<int32_t> counter(static_cast<size_t>(std::max(nf, 0)), 0);
  // Every text starts as not in the concordance, with no hits.
  for (int32_t i = 0; i < nf; ++i) {
    if (TConcordFilenameEntry* e = files.Row(i)) {
      e->SetStillInConcordance(false);
      e->SetHits(0);
    }
  }
  for (int32_t l = 0; l < fConcordanceList()->EntryCount(); ++l) {
    rt::MyYieldProcess();
    const TConcordEntryRec* rec = fConcordanceList()->ConcordData(l, false);
    if (!rec) continue;
    // A line names its text by original 1-based number, which is turned into a name and then into
    // the row now holding that name.
    const std::u16string name = files.FullFilename(rec->base.filenum_1_based_original - 1, true);
    const int32_t idx = name.empty() ? -1 : files.IndexOfAFilename(name, false);
    if (idx >= 0) {
      files.Row(idx)->SetStillInConcordance(true);
      ++counter[static_cast<size_t>(idx)];
    }
  }
  // Texts with lines get their counts; the others are added to the without-search-word list unless
  // already in it.
  for (int32_t i = nf - 1; i >= 0; --i) {
    TConcordFilenameEntry* e = files.Row(i);
    if (!e) continue;
    if (e->fData.other_data.StillInConcordance) {
      e->SetHits(counter[static_cast<size_t>(i)]);
    } else if (fTextFilesWithoutSearchWord()->IndexOfAFilename(e->FullFilename()) < 0) {
      // Each text goes into the list once, however often this runs.
      TUnusedFileRec u;
      u.filename = e->FullFilename();
      fTextFilesWithoutSearchWord()->Add(u);
    }
  }
  fSettings.ShowFullFilenamePath = was;
  // The file list is sorted again once the counts change.
  files.Set1Sort(0, 1, 0);
  files.DoASort(1, 0, files.EntryCount() - 1);
}

bool T_WholeConcordHolder::CopyFilenamesToChosenTexts(TCVFileDetails& ChosenTexts) {
  ChosenTexts.ClearThem();
  bool all = true;
  for (int32_t i = 0; i < fTextFilesWithSearchWord()->EntryCount(); ++i) {
    rt::MyYieldProcess();
    const std::u16string name = fTextFilesWithSearchWord()->FullFilename(i, false);
    // Every name that exists on disk is added even if another fails; the result is true only when
    // at least one text is chosen and none failed.
    if (name.empty() || !platform::FileExists(platform::ToUtf8(name)) || !ChosenTexts.ToolAddAFile(name))
      all = false;
  }
  return ChosenTexts.FileCount() > 0 && all;
}

bool T_WholeConcordHolder::MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename) {
  auto* other = dynamic_cast<T_WholeConcordHolder*>(Another);
  // A holder of another kind, or this holder itself, is refused.
  if (!other || other == this) return false;
  const int32_t m = fConcordanceList()->EntryCount();
  TConcEntryMergeRecList merges;
  for (int32_t i = 0; i < other->fConcordanceList()->EntryCount(); ++i) {
    TConcordanceEntry* e = other->fConcordanceList()->Row(i);
    if (!e) continue;
    // Each of the other holder's lines is tagged with its row + 1 as merge_num, and its file name
    // and typed search word are kept under that number, so its numbers can be mapped into this
    // holder's after the merge.
    e->fData.base.merge_num = i + 1;
    TConcEntryMergeRec r;
    r.merge_num = i + 1;
    r.full_filename =
        other->fTextFilesWithSearchWord()->FullFilename(e->fData.base.filenum_1_based_original - 1, true);
    r.search_word = other->fSWs()->TypedInWord(e->fData.base.sw_number);
    merges.Add(r);
  }
  bool result = fConcordanceList()->MergeWith(other->fConcordanceList().get());
  if (!result) return false;
  TConcordFilenamelist& files = *fTextFilesWithSearchWord();
  MergeTextsOf(*other->fTextFilesWithSearchWord());
  for (const std::u16string& w : other->fSWs()->TypedInWordsAsStringlist())
    if (fSWs()->TypeInIndexOf(w) < 0) fSWs()->AddedSearchWords(w);
  // Rows from the old count m onward, the merged lines, are mapped; this holder's own lines are
  // not touched.
  for (int32_t row = m; row < fConcordanceList()->EntryCount(); ++row) {
    TConcordanceEntry* e = fConcordanceList()->Row(row);
    if (!e || e->fData.base.merge_num <= 0) continue;
    const int32_t k = merges.IndexOfN(e->fData.base.merge_num);
    if (k < 0) continue;
    const TConcEntryMergeRec& r = merges.Item(k);
    // Lines name their text by its original number, not by its row.
    const int32_t idx = files.IndexOfAFilename(r.full_filename, false);
    if (idx >= 0)
      e->fData.base.filenum_1_based_original = files.Row(idx)->fData.other_data.zero_based_filename_num + 1;
    // The typed word was added to this holder's list above, so its index is found there.
    e->fData.base.sw_number = fSWs()->TypeInIndexOf(r.search_word);
  }
  fSettings.running_words += other->fSettings.running_words;
  fSettings.merged_further_count += other->fSettings.merged_further_count;
  // merged_line_count becomes the whole count after the merge.
  fSettings.merged_line_count = fConcordanceList()->EntryCount();
  fConcordanceList()->RebuildFilenameFilenumbersFromConcLines(fTextFilesWithSearchWord().get());
  fTextFilesWithSearchWord()->EnsureOrderTableAllocated();
  CheckBothTextFileListsUptoDate();
  // The base merge runs last, after the lines and texts.
  if (result) result = TCorvantisholder::MergeWith(Another, AnothersFilename);
  return result;
}

// The other concordance's texts join the file list: a text the list holds
// already stays once, and each new one takes the next free original number,
// so that every original number names one text. The own lines keep theirs;
// the rows now carry their original numbers, which a rebuild from the lines
// (meant for lists stored without them) must not overwrite.
void T_WholeConcordHolder::MergeTextsOf(const TConcordFilenamelist& theirs) {
  TConcordFilenamelist& files = *fTextFilesWithSearchWord();
  // next starts after the highest original number in use: numbers 0, 1 and 4 give 5, and an empty
  // list starts at 0.
  int32_t next = 0;
  for (int32_t r = 0; r < files.EntryCount(); ++r)
    if (const TConcordFilenameEntry* e = files.Row(r))
      next = std::max(next, e->fData.other_data.zero_based_filename_num + 1);
  for (int32_t r = 0; r < theirs.EntryCount(); ++r) {
    const TConcordFilenameEntry* e = theirs.Row(r);
    // A text already listed under the same full name is not added again.
    if (!e || files.IndexOfAFilename(e->FullFilename(), false) >= 0) continue;
    TConcordFilenameEntryRecPlus rec = e->fData;
    rec.other_data.zero_based_filename_num = next++;
    files.Add(TConcordFilenameEntry::CreateCopy(&files, rec));
  }
  files.OriginalFilenumbersKnown = true;
  files.EnsureOrderTableAllocated();
}

bool T_WholeConcordHolder::LoadedAReferenceCorpusWordlist(const std::u16string& AFilename) {
  // A new holder replaces any earlier one; a failed read leaves no list and the filename
  // unchanged.
  fReferenceCorpusWordlist = std::make_unique<T_WholeWordlistHolder>(
      fOnGetCentreOfMainForm, nullptr, TextTagHandlerShared(), TextTranslateTagHandlerShared(), Taken());
  const T2_BooleanRec r = fReferenceCorpusWordlist->ReadWholeFromFile(AFilename, 0);
  TCVEldestSister* main = r.read_ok ? fReferenceCorpusWordlist->EldestSister() : nullptr;
  if (!main) {
    fReferenceCorpusWordlist.reset();
    return false;
  }
  ReferenceCorpusWordlistFilename = AFilename;
  // The list is sorted alphabetically before rank orders are computed, and the result of that
  // computation is returned.
  main->DoAlphabeticalAscendingSort();
  return fReferenceCorpusWordlist->ComputedRankOrdersOfWords();
}

TCVWordList* T_WholeConcordHolder::ReferenceWordList() {
  // Null when no list is loaded or its eldest sister is not a TCVWordList.
  return fReferenceCorpusWordlist ? dynamic_cast<TCVWordList*>(fReferenceCorpusWordlist->EldestSister())
                                  : nullptr;
}

// ---------------------------------------------------------------------------
// Tags, menus, settings, log.

bool T_WholeConcordHolder::CopyTagFileTagsToArrayOfSavedTagsDifferent() {
  TTextTagHandler* th = TextTagHandler();
  // With an empty array, the handler's tags are copied in, DataHasColourTags is set when any has a
  // colour, the tags are applied to the lines, and true is returned.
  if (fArrayOfSavedTags.empty()) {
    DataHasColourTags = false;
    if (th)
      for (const TextTagRec& t : th->ArrayOfTagfileTags) {
        fArrayOfSavedTags.push_back(TVisibleTagRec{t.FromSwapFile, false});
        if (t.FromSwapFile.foreground_colour != 0 || t.FromSwapFile.background_colour != 0)
          DataHasColourTags = true;
      }
    ApplySavedTagsToList();
    return true;
  }
  // Otherwise only the colours, description and added fields of tags already in the array are
  // refreshed, each from the first handler tag with the same string, and false is returned; new
  // handler tags are not added.
  if (th)
    for (TVisibleTagRec& s : fArrayOfSavedTags)
      for (const TextTagRec& t : th->ArrayOfTagfileTags)
        if (t.FromSwapFile.tag == s.stored.tag) {
          s.stored.foreground_colour = t.FromSwapFile.foreground_colour;
          s.stored.background_colour = t.FromSwapFile.background_colour;
          s.stored.description = t.FromSwapFile.description;
          s.stored.added = t.FromSwapFile.added;
          break;
        }
  return false;
}

bool ApplySavedTags(const std::vector<TVisibleTagRec>& tags, TConcordanceList& lines) {
  bool media = false;
  // The on and off strings are cleared first; when several tags are marked for tag-string-only
  // display, the last of each type wins. Returns whether any tag is a media tag.
  lines.tag_string_only_on.clear();
  lines.tag_string_only_off.clear();
  for (const TVisibleTagRec& s : tags) {
    if (s.stored.isMediaTag) media = true;
    if (s.stored.added.isTagForTagStringOnlyDisplay) {
      if (s.stored.tag_type == on_tag) lines.tag_string_only_on = s.stored.tag;
      if (s.stored.tag_type == off_tag) lines.tag_string_only_off = s.stored.tag;
    }
  }
  return media;
}

void T_WholeConcordHolder::ApplySavedTagsToList() {
  HasMediaTags = ApplySavedTags(fArrayOfSavedTags, *fConcordanceList());
}

std::vector<TStoredTagRec> T_WholeConcordHolder::SavedTagsAsStoredArray() const {
  std::vector<TStoredTagRec> r;
  for (const TVisibleTagRec& s : fArrayOfSavedTags) r.push_back(s.stored);
  return r;
}

const std::vector<TStoredTagRec>* T_WholeConcordHolder::SavedTags() {
  // The cache is rebuilt on each call; the pointer stays valid until the next call or the holder's
  // end.
  saved_tags_cache_ = SavedTagsAsStoredArray();
  return &saved_tags_cache_;
}

bool T_WholeConcordHolder::TryToUpdateTags() {
  TTextTagHandler* th = TextTagHandler();
  if (!th || th->ArrayOfTagfileTags.empty()) return false;
  // A freshly filled array takes the handler's colours, while an existing one passes its refreshed
  // colours.
  if (CopyTagFileTagsToArrayOfSavedTagsDifferent())
    fConcordanceList()->ChangeTagColours(th->TagfileTagsAsStoredArray());
  else
    fConcordanceList()->ChangeTagColours(SavedTagsAsStoredArray());
  return true;
}

void T_WholeConcordHolder::ToggleConcColouringSetting(int32_t Atag) {
  // Tag 138 flips bit 0 of ColouringOptions and any other tag flips bit 1: options 1 with tag 138
  // become 0 and the item is unchecked.
  const int option = Atag == 138 ? 0 : 1;
  fSettings.ColouringOptions = static_cast<uint8_t>(fSettings.ColouringOptions ^ (1u << option));
  const bool on = (fSettings.ColouringOptions >> option) & 1;
  SetMenuItemChecked(Atag, on ? 1 : 0);
  SetConcSaveRecColouringOptions(fSettings.ColouringOptions);
}

void T_WholeConcordHolder::ToggleHidetags(int32_t Atag) {
  // Tag 100 is a display option, not a hide option.
  if (Atag == 100) {
    ToggleConcDisplay(Atag);
    return;
  }
  if (Atag < 117 || Atag > 121) return;
  // Tags 117 to 121 flip bits 0 to 4, so 118 flips bit 1; other tags are ignored.
  const int option = Atag - 117;
  fSettings.HideOptions = static_cast<uint8_t>(fSettings.HideOptions ^ (1u << option));
  SetMenuItemChecked(Atag, ((fSettings.HideOptions >> option) & 1) ? 1 : 0);
  SetConcSaveRecHideOptions(fSettings.HideOptions);
  UpdateCVShell(Atag);
}

void T_WholeConcordHolder::ToggleConcDisplay(int32_t Atag) {
  // Tags 100, 101 and 112 flip display bits 0, 3 and 4; any other tag is ignored.
  const int option = Atag == 100 ? 0 : Atag == 101 ? 3 : Atag == 112 ? 4 : -1;
  if (option < 0) return;
  fSettings.DisplayOptions = static_cast<uint8_t>(fSettings.DisplayOptions ^ (1u << option));
  SetConcSaveRecDisplayOptions(fSettings.DisplayOptions);
  SetMenuItemChecked(Atag, ((fSettings.DisplayOptions >> option) & 1) ? 1 : 0);
  UpdateCVShell(Atag);
}

void T_WholeConcordHolder::CheckMenuItemsAfterLoadFromFile() {
  TryToSetAMenuItemChecked(138, fSettings.ColouringOptions & 1);
  // Display bits 1 and 2 have no menu item, marked 0, and are skipped.
  const int display_tags[5] = {100, 0, 0, 101, 112};
  for (int i = 0; i < 5; ++i)
    if (display_tags[i]) TryToSetAMenuItemChecked(display_tags[i], (fSettings.DisplayOptions >> i) & 1);
  for (int i = 0; i < 5; ++i) TryToSetAMenuItemChecked(117 + i, (fSettings.HideOptions >> i) & 1);
  SetMenuItemChecked(87, fSettings.SWPadded ? 1 : 0);
  SetMenuItemChecked(181, fSettings.Blanking ? 1 : 0);
  TCorvantisholder::CheckMenuItemsAfterLoadFromFile();
}

void T_WholeConcordHolder::UpdateSettingsFromTextbuf(int32_t aTag, TCVBaseLemmaMatchCapableList* aList,
                                                     uint8_t aListType) {
  TCorvantisholder::UpdateSettingsFromTextbuf(aTag, aList, aListType);
  // Tag 233 rereads the concordance settings from the store and, when the lines have tag file
  // data, refreshes tag colours; the plot option and text language are updated for every tag.
  if (aTag == 233) {
    GetConcSaveRec(&fSettings);
    if (fConcordanceList()->fHasTagFileData) TryToUpdateTags();
  }
  plot_options[8] = fSettings.PlotFilesBeforeSWs;
  SetTextSettings_Language(StoreTextSettings());
}

void T_WholeConcordHolder::WriteSettingsToLog(bool AResult, const std::u16string& aProcedure) {
  // Writes only the procedure name and whether it succeeded.
  rt::AddToLogFile(u"concordance settings: " + aProcedure + u" success: " + (AResult ? u"True" : u"False"));
}

bool T_WholeConcordHolder::RereadLineFromSource(const TConcordEntryRec& stored, int32_t chars,
                                                TConcordEntryRec& fresh) {
  // The stored line's original 1-based file number names the text; a number with no text gives an
  // empty name and false.
  const std::u16string name =
      fTextFilesWithSearchWord()->FullFilename(stored.base.filenum_1_based_original - 1, true);
  if (name.empty()) return false;
  // fresh starts as a copy of the stored line and is filled in place by the processor through
  // fKnownConcordEntryPtr.
  fresh = stored.Clone();
  rt::TSearchAndDoEngine engine(GetLCID());
  // The line is read again, not searched for: no hit reaches the sink.
  TConcordLineSink no_hits(*fConcordanceList(), nullptr);
  TConcordBufferProcessor p(this, true, nullptr, fSWs().get(), nullptr, nullptr, nullptr, &engine,
                            kConcordanceListType, false, false, false, nullptr, name, 0,
                            stored.base.textfile_date, 0, TextTagHandler(), OwnSearchOptions(), no_hits);
  // chars is passed on as the number of characters to save.
  p.SetCharactersToSaveOnDisk(chars);
  p.fKnownConcordEntryPtr = &fresh;
  if (p.SetupTheBuffer() == 0) return false;
  // The read's own result is not checked; success means the known line was captured.
  p.ReadAndProcess(-1);
  return p.KnownLineCaptured();
}

}  // namespace cv
