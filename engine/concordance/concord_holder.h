// T_WholeConcordHolder: the holder of one concordance. It owns the lines
// (TConcordanceList), the texts that gave lines and those that gave none,
// the concordance settings, its own copy of the search words with their hit
// counts and the saved tag-file tags.
//
// MakeConcordance walks the chosen texts in order; each goes through
// MadeOneFileConcordance, which reads it with one TConcordBufferProcessor.
// Texts are taken only while the lines are fewer than the planned searches
// times the lines wanted per search word (counted in 64 bits) and no stop
// was asked; a text past that is never opened. The first text that fails
// ends the run with false. After the texts the derived lists are computed
// once, in the order collocates, clusters, patterns, plot, timeline, each
// through a virtual operation of the holder (collocates come from a derived
// holder; nothing in this base), each setting its own work-done flag; then
// the stop list, duplicates and notes.
//
// The holder is also what the lines, the list and the buffer processor need
// of their holder (TConcordHolderServices, TBufferHolderLink).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/colloc_association.h"
#include "engine/concordance/colloc_whole_list.h"
#include "engine/concordance/collocates.h"
#include "engine/concordance/conc_clusters.h"
#include "engine/concordance/conc_file_lists.h"
#include "engine/concordance/conc_patterns.h"
#include "engine/concordance/conc_plot.h"
#include "engine/concordance/conc_search.h"
#include "engine/concordance/concord_base.h"
#include "engine/concordance/concord_list.h"
#include "engine/concordance/timeline.h"
#include "engine/cvm/holder_buffer_link.h"
#include "engine/cvm/results_sections.h"
#include "engine/cvm/work_derived.h"
#include "engine/texts/batch_procs.h"
#include "engine/texts/buffer_processor.h"
#include "engine/texts/chosen_files.h"
#include "engine/wordlists/concord_jump_to.h"
#include "engine/wordlists/wordlist_holder.h"
#include "runtime/search_items.h"
#include "settings_store/keelbox_block.h"

namespace cv {

struct TConcordFileState;

using TProgressPercent = std::function<void(int32_t percent)>;

// Six flags: which derived lists were computed.
struct TConcordanceWorkDoneRec {
  bool Association_computed = false;
  bool Clusters_computed = false;
  bool Collocates_computed = false;
  bool Patterns_computed = false;
  bool Plot_computed = false;
  bool Timeline_computed = false;
};

// A saved tag-file tag: its stored record and whether it is shown without
// colour.
struct TVisibleTagRec {
  TStoredTagRec stored;
  bool sem_colorir = false;
};

// Applies the saved tags' tag-string-only marks to the lines; whether any
// saved tag is a media tag.
bool ApplySavedTags(const std::vector<TVisibleTagRec>& tags, TConcordanceList& lines);

// The collocate limits of the store's collocate-script settings.
struct TCollocateLimits {
  int32_t max_length = 0, min_length = 0;
  int32_t max_freq = 0, min_freq = 0;
  int32_t max_texts = 0, min_texts = 0;
};

class T_WholeConcordHolder : public TCorvantisholder,
                             public TConcordHolderServices,
                             public THolderBufferLink,
                             public TConcordHolderForWordLists,
                             public TCollocateHolderServices {
 public:
  T_WholeConcordHolder(TGetCentreOfMainFormEvent AOnCentreOfMainForm,
                       TOnMainListEntriesKnown AOnMainEntriesKnown,
                       std::shared_ptr<TTextTagHandler> aTextTagHandler,
                       std::shared_ptr<TTagsToTranslateList> aTagsToTranslateList,
                       std::shared_ptr<const THolderRunSettings> ARunTaken = nullptr);
  ~T_WholeConcordHolder() override;
  // The rows of the derived lists (which read the lines), then the lines,
  // with yields.
  void FreeListRowsWithYields() override;

  // ---- the run ----
  // A failure says why (no texts, a text that could not be concorded, a
  // batch not zipped); a run stopped by a stop request is not a failure.
  // The run works with `options` alone (its caller took them when its run
  // started): the holder's concordance settings become options.settings,
  // and the derived lists take theirs from them too.
  rt::Status MakeConcordance(const TConcordSearchOptions& options, TProgressPercent ARemoveDuplicatesProgress,
                             TConcordShowIndividualProgress aConcordShowIndividualProgress,
                             TCVFileDetails& DataToProcess, rt::TSearchWordItems& searchworditems,
                             rt::TContextWordItems& ContextWordItems,
                             rt::TExclusionWordItems& ExclusionWordItems,
                             rt::TTagContextWordItems& TagContextWordItems, int32_t save_automatically_number,
                             int32_t& convertedtoUnicode, uint8_t type_of_list, uint8_t ABatchMode,
                             bool aSWBatchMode, bool jumping_to_SW_place, THitSink* hits = nullptr);
  // The same with the options the holder holds (those of its making or of
  // its last run), for a caller that is no export's run.
  rt::Status MakeConcordance(TProgressPercent ARemoveDuplicatesProgress,
                             TConcordShowIndividualProgress aConcordShowIndividualProgress,
                             TCVFileDetails& DataToProcess, rt::TSearchWordItems& searchworditems,
                             rt::TContextWordItems& ContextWordItems,
                             rt::TExclusionWordItems& ExclusionWordItems,
                             rt::TTagContextWordItems& TagContextWordItems, int32_t save_automatically_number,
                             int32_t& convertedtoUnicode, uint8_t type_of_list, uint8_t ABatchMode,
                             bool aSWBatchMode, bool jumping_to_SW_place, THitSink* hits = nullptr);
  // One text's search with the caller's options, its hits as lines.
  bool MadeOneFileConcordance(int32_t fnumber, int32_t out_of, int32_t main_search_word_number,
                              bool aRequiringPrecomposedCharacters, TChosenFileDetailsFullRec& d,
                              TConcordShowIndividualProgress aConcordShowIndividualProgress,
                              rt::TSearchAndDoEngine& SearchAndDoEngine,
                              rt::TSearchWordItems& searchworditems, rt::TContextWordItems& ContextWordItems,
                              rt::TExclusionWordItems& ExclusionWordItems,
                              rt::TTagContextWordItems& TagContextWordItems,
                              int32_t save_automatically_number, uint8_t type_of_list,
                              const TConcordSearchOptions& options);
  // The same, its hits into the caller's sink.
  bool MadeOneFileConcordance(int32_t fnumber, int32_t out_of, int32_t main_search_word_number,
                              bool aRequiringPrecomposedCharacters, TChosenFileDetailsFullRec& d,
                              TConcordShowIndividualProgress aConcordShowIndividualProgress,
                              rt::TSearchAndDoEngine& SearchAndDoEngine,
                              rt::TSearchWordItems& searchworditems, rt::TContextWordItems& ContextWordItems,
                              rt::TExclusionWordItems& ExclusionWordItems,
                              rt::TTagContextWordItems& TagContextWordItems,
                              int32_t save_automatically_number, uint8_t type_of_list,
                              const TConcordSearchOptions& options, THitSink& hits);
  // A holder that a run makes takes the settings of the run's options in
  // place of the store's: its text, plot and tag settings, its concordance
  // settings and the options themselves, which it holds from then on.
  void TakeRunSettings(const TConcordSearchOptions& options);
  // The options of a search outside a run (a line read again): those the
  // holder holds, with its own concordance settings.
  TConcordSearchOptions OwnSearchOptions() const;
  // The holder's lines as the sink of a search of `sws` (the lines carry
  // their search word as category when there are several, or when they are
  // taken one at a time).
  TConcordLineSink LineSinkFor(const rt::TSearchWordItems& sws, bool one_at_a_time);
  void CopySearchWordItemsToFSWSEtc(const rt::TSearchWordItems& Asearchworditems);
  // The run's title: up to four search words joined by ", ", then up to four
  // context words each after "-".
  static std::u16string RunTitle(const rt::TBaseSearchItems& sws, const rt::TBaseSearchItems& contexts);

  // ---- the holder's lists ----
  // The texts that gave lines and those that gave none, the lines, the
  // derived lists (collocates, plot, patterns, clusters, timeline) and the
  // search words with their hit counts.
  TConcordFilenamelist* TextsWithSearchWord() { return fTextFilesWithSearchWord().get(); }
  TUnusedFileList* TextsWithoutSearchWord() { return fTextFilesWithoutSearchWord().get(); }
  TConcordanceList* ConcordanceList() { return fConcordanceList().get(); }
  TCollocateList* Collocates() { return fCollocateList().get(); }
  TConcPlotList* Plots() { return fConcPlotList().get(); }
  TPatternsList* Patterns() { return fPatternsList().get(); }
  TConcordanceClusterList* Clusters() { return fClusterList().get(); }
  TCVTimelineList* Timelines() { return fTimeLineList().get(); }
  rt::TSearchWordItems* SearchWords() { return fSWs().get(); }

  // ---- the derived lists (each computation plugs in by overriding) ----
  // The collocates of the live lines into the collocate list; true when any.
  virtual bool ComputeCollocates();
  // The clusters of the lines. The run passes false: the cluster sizes are
  // taken first from the run's settings (the store's outside a run). A caller that has just set the sizes in
  // the holder's settings passes true. True when rows were made.
  virtual bool ComputeClusters(bool After_Options_Chosen);
  // The eleven position columns of the lines, without the stop list's
  // words while the stop list is in use. True when rows were made.
  virtual bool ComputePatterns();
  // The dispersion plot of the lines, one row per text and search word
  // (`for_keywords`: for the key-word plots).
  virtual bool ComputePlot(bool for_keywords);
  // The same plot from the hits of a search that kept only their places,
  // with the overall row's marks (the key-word plots make their own).
  bool ComputePlotOfHits(const TConcordHitPositions& hits, bool overall_marks);
  // Hits per period over the texts' dates, one row per search word (the
  // rows of earlier runs kept when the timeline settings ask). False when
  // the timeline is switched off in the menu or there are no lines.
  bool ComputedTimeline() override;
  // What a results-file reader calls after reading one derived list (its
  // list type and list version): clusters of an older list get their
  // lengths from their texts, a plot with rows its overall row.
  void DerivedListRead(uint8_t list_type, int32_t list_version);
  // Collocates of every word of a word list within the collocate-script
  // limits, a concordance of each over the list's texts, one file per word
  // (see colloc_whole_list.h); the number of files written. The host's
  // progress callback hears of each file. Each word's concordance searches
  // with `options`.
  int32_t ComputeAndSaveCollocatesForWholeWordList(const std::u16string& save_folder, TCVWordList* word_list,
                                                   TCVStatsList* stats, const TConcordSearchOptions& options);
  // The same with the options the holder holds, for a caller that is no
  // export's run.
  int32_t ComputeAndSaveCollocatesForWholeWordList(const std::u16string& save_folder, TCVWordList* word_list,
                                                   TCVStatsList* stats) override;
  // Lines of words that such a run may gather in one pass over the texts
  // (kWholeListBatchLines); 0 makes every word's concordance alone.
  int64_t WholeListBatchLines = kWholeListBatchLines;
  // What the last such run did: its passes over the texts (a batch of words,
  // or one word alone) and the most lines one pass held.
  int32_t WholeListPasses = 0;
  int64_t WholeListPeakLines = 0;
  // The lines a stopped whole-list run still held (a batch of words' lines,
  // hundreds of thousands): the run returns without freeing them, and its
  // caller takes them to free later, with yields.
  std::vector<rt::TCVRowPtr> TakeLinesLeftByStop() { return std::move(lines_left_by_stop_); }
  // A sink for a caller that wants the plot of the hits and no lines (the
  // key-word plots): each hit taken is kept as its place alone, with the
  // context the plot settings give its mark, and ComputePlotOfHits plots
  // them. A hit whose taking depends on its line (context or exclusion
  // words, tag-file tags, a user filter) is still captured as a line to
  // decide, and so is one whose plot mark may carry a context; no line is
  // kept.
  std::unique_ptr<TConcordHitPositions> NewHitPositions() const;
  // Association values of the collocates against a saved word list (see
  // colloc_association.h); sets work_done.Association_computed.
  TIntegerAndBooleanRec REComputeCollocateAssociation(
      const std::u16string& aReferenceCorpusWLName, std::u16string& aExportDetailsFilename,
      int32_t Acolumn_for_joint, bool case_sensitively, bool Full_lemma_processing,
      TGetUserSpecifiedFrequencyEvent AGetUserSpecifiedFrequency);

  // ---- services for the derived computations ----
  int32_t CurrentContextSpans() override;
  // The search word as the line holds it (its span when recorded and the
  // typed and searched forms differ), without mark-up.
  std::u16string SearchWordAsFoundInLine(const TConcordEntryRec& rec, const std::u16string& typed,
                                         const std::u16string& plain) const;
  // Makes the line's text upper-case unless collocates are case sensitive;
  // its length (0 for an empty line).
  int32_t PreparedLineLength(int32_t row, TConcordEntryRec& rec);

  // ---- what the collocate list needs (TCollocateHolderServices) ----
  std::u16string CollocateForm(const std::u16string& word) override;
  bool CollocateFormTable(const char16_t*& table) override;
  std::u16string SearchWordOfLine(const TConcordEntryRec& rec) override;
  uint8_t CurrentCollocatesStopAt() override;
  bool NumbersIncluded() override { return Settings().ftextsettings.numbers_included != 0; }
  bool StopListInUse() override { return IsLMSRListNeeded(rt::lmsrStop); }
  uint8_t LemmaJoinStage() override;
  int32_t TextsWithHits() override { return fTextFilesWithSearchWord()->EntryCount(); }
  bool AssociationComputed() override { return work_done.Association_computed; }
  void SetCollocatesComputed(bool on) override { work_done.Collocates_computed = on; }
  void CollocateSpanLimits(int32_t& left, int32_t& right) override;
  rt::TLemMatchStopRelHolder* LemmaLists() override;
  uint8_t LemmaStage() const override { return LemMatchStopRelHolder.LemmaStage(); }
  bool WithinCollocateLimits(const TCollocateLimits& limits, const std::u16string& word, int32_t n_texts,
                             int32_t freq) const;
  std::vector<int32_t> SWSFoundCounter() const;

  // ---- the results file (".cnc") ----
  // Sections after the header and extra record, in order: the 2,580-byte
  // concordance settings (the computed flags, the collocate sub-version 3
  // and the search-word tag-flag mark set in them first), the texts with
  // lines, the notes, the text settings, the saved tags, the search words,
  // the lines with their colour block, the texts without lines, then each
  // derived list whose computed flag is set: clusters, collocates, plot,
  // patterns, timeline. The first failing section ends the save with false.
  rt::Status SaveToStream(platform::Stream& Stream) override;
  // Reads what SaveToStream writes, and the older forms: settings byte 1763
  // of 0 (no search-word section: the settings' search word is the only
  // one), a line list below version 15 (no texts-without-lines section),
  // old-layout lines (nothing after them), the saved tags without marker.
  // Everything is read into a fresh state (ReadAllOrNothing); while it is
  // read, the services the lists ask (settings, texts, old layout, tag table)
  // answer from that state. A file that fails at any point gives a failed
  // status and leaves the holder and the settings store as they were. The
  // file's concordance settings go to the store only after the whole file
  // was read.
  rt::Status ReadWholeFromStream(platform::Stream& Stream) override;
  // Concordance files are files of the concordance tool whoever reads them.
  T2_BooleanRec ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool) override;
  // Writes the file under a temporary name and renames it over `fname` (the
  // list type's extension added when it has none) only when all was written.
  rt::Status SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth,
                        int32_t pixels) override;
  bool SaveTagFileTags(platform::Stream& Stream);
  // The search-word paired-tag table for lines that do not carry their flag.
  const std::vector<uint8_t>* SearchWordTagTable() override;

  // ---- notes and the file report ----
  void AddSettingsNotes() override;
  void AddNotesOnSWResults();
  // Writes the report on the texts of the concordance (UTF-16 with a byte
  // order mark) under FileInfoFilename and notes its name; nothing is
  // opened. As a menu choice, lost file names are first taken from the saved
  // file `AGoodConcFilename` and both text lists are brought up to date.
  // The report's name, empty when it could not be written.
  std::u16string CopyFilenameDetailsToNotepad(const std::u16string& AGoodConcFilename, bool as_menu_choice);
  // The concordance lines as plain text carry the store's context-word and
  // search-word markers.
  bool SaveListAsTXT(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname) override;
  void RecoverFilenamesFromSavedFile(const std::u16string& AGoodConcFilename);
  // The report's lines.
  std::vector<std::u16string> FilenameDetailsReport();

  // ---- texts ----
  void ClearBaseLists() override;
  void CheckBothTextFileListsUptoDate();
  bool CopyFilenamesToChosenTexts(TCVFileDetails& ChosenTexts);
  bool MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename) override;
  // Reads a saved word list as the reference for association values; its
  // main list sorted alphabetically with the words' rank orders. False (no
  // reference list) when the file cannot be read.
  bool LoadedAReferenceCorpusWordlist(const std::u16string& AFilename);

  // ---- tags, menus, settings, log ----
  bool CopyTagFileTagsToArrayOfSavedTagsDifferent();
  void ApplySavedTagsToList();
  std::vector<TStoredTagRec> SavedTagsAsStoredArray() const;
  bool TryToUpdateTags();
  void ToggleConcColouringSetting(int32_t Atag);
  void ToggleHidetags(int32_t Atag);
  void ToggleConcDisplay(int32_t Atag);
  void CheckMenuItemsAfterLoadFromFile() override;
  using TCorvantisholder::UpdateSettingsFromTextbuf;
  void UpdateSettingsFromTextbuf(int32_t aTag, TCVBaseLemmaMatchCapableList* aList,
                                 uint8_t aListType) override;
  void WriteSettingsToLog(bool AResult, const std::u16string& aProcedure) override;
  TCVEldestSister* EldestSister() override { return fConcordanceList().get(); }

  // ---- what lines and lists need (TConcordHolderServices) ----
  keelbox::TConcSettingsRec32* ConcSettings() override;
  TConcordFilenamelist* ConcFileList() override;
  bool OldLayoutMet() const override;
  void SetOldLayoutMet(bool on) override;
  const std::vector<TStoredTagRec>* SavedTags() override;
  TCVWordList* ReferenceWordList() override;
  bool ReplaceTagsByDescriptions() const override { return Settings().ReplaceTagsWithDescriptions; }
  std::vector<std::u16string> TypedSearchWords() override { return fSWs()->TypedInWordsAsStringlist(); }
  bool RereadLineFromSource(const TConcordEntryRec& stored, int32_t chars, TConcordEntryRec& fresh) override;
  void SetHolderChanged() override { changed_ = true; }

  // ---- what the buffer processor needs (the rest is THolderBufferLink) ----
  uint32_t GetLCID() const override { return TextSettingsLCID(); }
  keelbox::TTextsett_rec32& TextSettingsRW() { return Settings().ftextsettings; }

  // ---- fields ----
  bool fCV4data = false;
  int32_t fTagFileTagsVersion = 0;
  TConcordanceWorkDoneRec work_done;
  keelbox::TConcSettingsRec32 fSettings{};
  std::vector<TVisibleTagRec> fArrayOfSavedTags;
  std::vector<std::u16string> NotFoundFilesForNotesList;
  bool HasMediaTags = false;
  bool DataHasColourTags = false;
  std::array<uint8_t, 28> plot_options{};
  int32_t preferred_column_for_joint = -1;
  int32_t max_clusters_found = 0;
  // While and after a file is read: settings byte 1763 (the collocate rows'
  // layout), settings byte 1783 (lines carry their search-word tag flag) and,
  // when they do not, per search word whether it holds paired tag mark-up.
  uint8_t ConcFileSubversion = 0;
  uint8_t SWTagFlagsStored = 0;
  std::vector<uint8_t> SWHasPairedTags;
  std::u16string ReferenceCorpusWordlistFilename;
  std::unique_ptr<T_WholeWordlistHolder> fReferenceCorpusWordlist;

  // Bytes read per chunk of a text (tests lower it).
  int64_t ChunkBytesOfTexts = kChunkBytes;
  // The most bytes read at once for a chunk of any text the holder read.
  int64_t LargestChunkRead = 0;
  // The batch record of a batch run (set by the caller; none outside batches).
  TBatchProceduresRec* BatchRec = nullptr;
  // Texts opened by the run, in order (their full names).
  std::vector<std::u16string> TextsOpened;
  // Whether the text MadeOneFileConcordance last tried was readable but
  // empty: such a text is skipped (noted among the texts not read) and the
  // run goes on, where any other text that cannot be read ends it.
  bool LastTextWasEmpty = false;
  int32_t GlobalBatchMode() const { return batch_mode_; }
  void UpdateAllFileHandledInfo(bool first_file);

 private:
  // The lists of the concordance file and the search words, each owned by
  // its row of FileSections(), and reached through these accessors alone.
  using TSectionLists =
      TSectionMembers<TConcordFilenamelist, rt::TSearchWordItems, TConcordanceList, TUnusedFileList,
                      TConcordanceClusterList, TCollocateList, TConcPlotList, TPatternsList, TCVTimelineList>;
  TSectionLists section_lists_;
  friend TSectionLists& SectionMembersOf(T_WholeConcordHolder& h) { return h.section_lists_; }
  template <typename T>
  std::unique_ptr<T>& Section() {
    return section_lists_.Of<T>();
  }
  template <typename T>
  const std::unique_ptr<T>& Section() const {
    return section_lists_.Of<T>();
  }
  std::unique_ptr<TConcordFilenamelist>& fTextFilesWithSearchWord() {
    return Section<TConcordFilenamelist>();
  }
  const std::unique_ptr<TConcordFilenamelist>& fTextFilesWithSearchWord() const {
    return Section<TConcordFilenamelist>();
  }
  std::unique_ptr<TUnusedFileList>& fTextFilesWithoutSearchWord() { return Section<TUnusedFileList>(); }
  const std::unique_ptr<TUnusedFileList>& fTextFilesWithoutSearchWord() const {
    return Section<TUnusedFileList>();
  }
  std::unique_ptr<TConcordanceList>& fConcordanceList() { return Section<TConcordanceList>(); }
  const std::unique_ptr<TConcordanceList>& fConcordanceList() const { return Section<TConcordanceList>(); }
  std::unique_ptr<TCollocateList>& fCollocateList() { return Section<TCollocateList>(); }
  const std::unique_ptr<TCollocateList>& fCollocateList() const { return Section<TCollocateList>(); }
  std::unique_ptr<TConcPlotList>& fConcPlotList() { return Section<TConcPlotList>(); }
  const std::unique_ptr<TConcPlotList>& fConcPlotList() const { return Section<TConcPlotList>(); }
  std::unique_ptr<TPatternsList>& fPatternsList() { return Section<TPatternsList>(); }
  const std::unique_ptr<TPatternsList>& fPatternsList() const { return Section<TPatternsList>(); }
  std::unique_ptr<TConcordanceClusterList>& fClusterList() { return Section<TConcordanceClusterList>(); }
  const std::unique_ptr<TConcordanceClusterList>& fClusterList() const {
    return Section<TConcordanceClusterList>();
  }
  std::unique_ptr<TCVTimelineList>& fTimeLineList() { return Section<TCVTimelineList>(); }
  const std::unique_ptr<TCVTimelineList>& fTimeLineList() const { return Section<TCVTimelineList>(); }
  std::unique_ptr<rt::TSearchWordItems>& fSWs() { return Section<rt::TSearchWordItems>(); }
  const std::unique_ptr<rt::TSearchWordItems>& fSWs() const { return Section<rt::TSearchWordItems>(); }

  rt::Status MakeConcordanceWith(
      const TConcordSearchOptions& options, TProgressPercent ARemoveDuplicatesProgress,
      TConcordShowIndividualProgress aConcordShowIndividualProgress, TCVFileDetails& DataToProcess,
      rt::TSearchWordItems& searchworditems, rt::TContextWordItems& ContextWordItems,
      rt::TExclusionWordItems& ExclusionWordItems, rt::TTagContextWordItems& TagContextWordItems,
      int32_t save_automatically_number, int32_t& convertedtoUnicode, uint8_t type_of_list,
      uint8_t ABatchMode, bool jumping_to_SW_place, THitSink* hits);
  void ComputeExtras(bool jumping_to_SW_place);
  // The search options the holder holds: a holder made outside any export
  // takes the store's when it is made; one made with a run's settings gets
  // the run's options from its maker (TakeRunSettings); each run with
  // options replaces them with its own. What the host sets in the store
  // afterwards changes none of them.
  void HoldSearchOptions(const TConcordSearchOptions& options);
  TConcordSearchOptions search_options_;
  // Of the settings the holder took (Taken): the concordance settings the
  // derived lists take their sizes and limits from, whether they are left
  // out, the plot's ruler segments.
  keelbox::TConcSettingsRec32 DerivedListSettings() const;
  bool FastMinimalProcessing() const;
  int32_t RulerSegments() const;
  // The lists that read the lines' words (collocates, clusters, patterns)
  // are fed from one walk over the lines: while ComputeExtras has this set,
  // ComputeCollocates, ComputeClusters and ComputePatterns only start their
  // counts, and WalkDerivedLists then feeds each line's words to them all
  // and finishes them.
  struct TDerivedWalk {
    TCollocateCountPtr collocates;
    TClusterCountPtr clusters;
    TPatternCountPtr patterns;
    // Started (with or without lines) and to be finished.
    bool clusters_on = false, patterns_on = false;
    // Nanoseconds each list took: collocates, clusters, patterns.
    int64_t ns[3] = {};
  };
  std::unique_ptr<TDerivedWalk> derived_walk_;
  // The counts a stop left unfinished (millions of entries on a large
  // concordance): the stopped run returns without freeing them, and they
  // go with yields when the holder's lists are freed.
  std::unique_ptr<TDerivedWalk> walk_left_by_stop_;
  std::vector<rt::TCVRowPtr> lines_left_by_stop_;
  void WalkDerivedLists(TDerivedWalk& walk);
  // The sections after the header into the fresh state, the saved tags
  // among them, and the state swapped into the holder.
  rt::Status ReadSectionsFromStream(platform::Stream& Stream, TConcordFileState& fresh);
  rt::Status ReadTagFileTags(platform::Stream& Stream, TConcordFileState& fresh);
  void TakeConcordFile(TConcordFileState& fresh);
  void MakeFreshLists(TConcordFileState& fresh);
  // The holder's own lists and search words, made through the rows of
  // FileSections() (the constructor).
  void MakeOwnLists();
  // The results file's sections in file order (concord_holder_file.cpp):
  // each with its name, work-done flag and the settings byte that keeps it,
  // write and read, and for a list how it is made and its place among the
  // holder's lists.
  using TFileSections = TResultsSections<T_WholeConcordHolder, TConcordFileState, TConcordanceWorkDoneRec,
                                         keelbox::TConcSettingsRec32>;
  using TFileSection = TFileSections::Row;
  static const TFileSections& FileSections();
  // Puts the lists in CVBaseLists in their order, headings untouched.
  void RegisterLists();
  // Adds the texts of another file list that this one lacks (MergeWith).
  void MergeTextsOf(const TConcordFilenamelist& theirs);
  // The file being read while a read runs; the services answer from it.
  TConcordFileState* reading_ = nullptr;
  void RemoveDuplicateLines(const TProgressPercent& progress);
  std::vector<TStoredTagRec> saved_tags_cache_;
  bool changed_ = false;
  uint8_t batch_mode_ = 0;
};

}  // namespace cv
