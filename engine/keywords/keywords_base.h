// The key-words holder: the holder of one key-word computation. It owns the
// key-word list and the lists made from it (key-word plots, links, link
// clusters, the key-word database), and runs ComputeKWs: one reference word
// list read once, and the key words of every study word list (a ".lst" file,
// or each entry of a zip of them) computed against it.
//
// Lists, in the order they are registered:
//   KWList()       key-word list       list type 1,  grid kind 11
//   Plots()        key-word plots      list type 11, grid kind 16
//   Links()        key-word links      list type 18, grid kind 17
//   LinkClusters() link clusters       list type 24, grid kind 14
//   Database()     key-word database   list type 2,  grid kind 12
// then the database's shown associates and the key-word list's statistics. The plot, link, cluster and
// database lists are filled by their own computations; here they are saved
// and read as list streams. A stream of one of them that holds rows is not
// read by this holder (the read gives false).
//
// Key-word file (".kws"), after the 57-byte results header:
//   the holder extra record (main-list count = key-word rows)
//   2,664 bytes key-word settings (version >= 7, max_wanted stored negative)
//   192 bytes   colours
//   notes
//   3,028 bytes text settings
//   key-word list, link-cluster list, plot list, link list (list streams)
//   int32       the plot list's word count of the source text
// A key-word database file (".kdb", main list type 2) has the database
// list's stream in place of everything after the text settings. The same
// bytes are one entry of a zip (AddToZipFile).
//
// Files are written to a new file beside the target and renamed over it, so
// a failed save never leaves a partial file.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/concordance/conc_search.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/results_sections.h"
#include "engine/cvm/work_derived.h"
#include "engine/keywords/keywords_compute_one.h"
#include "engine/keywords/keywords_db_base.h"
#include "engine/keywords/kw_links.h"
#include "engine/keywords/kw_plots.h"
#include "engine/keywords/kw_run_settings.h"
#include "engine/wordlists/keyword_list.h"
#include "engine/wordlists/keywords_holder_link.h"
#include "engine/wordlists/wordlist_base.h"

namespace platform {
struct FileInfo;
}

namespace cv {

constexpr int32_t kKWDatabaseGridKind = 12;
constexpr int32_t kKWPlotGridKind = 16;
constexpr int32_t kKWLinkGridKind = 17;
constexpr int32_t kKWClusterGridKind = 14;
// The chunks the key-word plots read their text in, where chunks do not
// change the hits.
constexpr int64_t kPlotChunkBytes = 262144;

// How the key-word plots search their text.
struct TKWPlotSearchOptions {
  // The plain key words all in one pass (off: every key word in a search of
  // its own, as a concordance of each would).
  bool plain_words_at_once = true;
  // Chunks of this many bytes (0: kPlotChunkBytes where the chunks do not
  // change the hits, else a concordance's own).
  int64_t chunk_bytes = 0;
  // The hits' places alone (off: every hit as a whole concordance line, as
  // a concordance of the key words would).
  bool from_hit_positions = true;
  // The concordance options the plots search with: those an export took as
  // it started (it sets them on its holder), or, for a holder made outside
  // any export, the store's when the holder was made. None: no plots.
  std::optional<TConcordSearchOptions> concord;
};
// A run computes at most this many key-word lists.
constexpr int32_t kMaxKeyWordListsPerRun = 100000;
// Key-word tool.
constexpr uint8_t kKeyWordsTool = 2;

struct TKeywordsFileState;
class T_WholeConcordHolder;

// Which sections a key-word file holds: a database file (main list type 2)
// the database list, any other the key-word list and the lists made from it.
struct TKeywordsFileParts {
  bool database = false;
  bool key_words = false;
};

struct TPlotPass;

class T_WholeKeywordsHolder : public TCorvantisholder, public TKeywordsHolderLink {
 public:
  T_WholeKeywordsHolder(TGetCentreOfMainFormEvent AOnCentreOfMainForm,
                        TOnMainListEntriesKnown AOnMainEntriesKnown,
                        std::shared_ptr<TTextTagHandler> aTextTagHandler,
                        std::shared_ptr<TTagsToTranslateList> aTagsToTranslateList,
                        std::shared_ptr<const THolderRunSettings> ARunTaken = nullptr);
  ~T_WholeKeywordsHolder() override;
  // The reference list may hold millions of words, as may the rows of the
  // lists whose read a stop ended.
  void FreeListRowsWithYields() override;
  // What a run that a stop ended had found (key-word rows, the first pass's
  // keys: hundreds of thousands for large lists) goes with the holder's
  // lists, with yields, when the next run begins; the stopped run returns
  // at once.
  void LeaveRowsToNextRun(std::vector<rt::TCVRowPtr> rows);
  void LeaveKeysToNextRun(std::set<std::u16string> keys);

  // ---- the run ----
  TCVComputeResultRec ComputeKWs(const std::vector<std::u16string>& fnames,
                                 const std::u16string& ref_corpus_name, const std::u16string& batch_filename,
                                 TBatchMode ABatchMode, uint8_t Ahandle_amount, rt::TCorvantisList AListType,
                                 bool can_warn_about_consistency) override;
  // The holder's lists: the key-word list (none after TakeKWList), its
  // plots, links and link clusters, and the key-word database.
  TKeyWordList* KWList() override { return fKWList().get(); }
  TKWPlotList* Plots() { return fPlots().get(); }
  TKWLinkList* Links() { return fKWLinks().get(); }
  TKWClusterList* LinkClusters() { return fClusterList().get(); }
  TKWDBList* Database() { return fKWDBList().get(); }
  // Builds the key-word database from saved key-word lists (".kws" files
  // and zips of them); OK when it has at least one row, else why not.
  rt::Status ComputeKWDatabase(const std::vector<std::u16string>& fnames);
  std::unique_ptr<TKeyWordList> TakeKWList() override;
  void SetKWsToThis(std::unique_ptr<TKeyWordList> aKWList);
  void CopyUnicodeSettingsFrom(TCorvantisholder* another) override {
    TCorvantisholder::CopyUnicodeSettingsFrom(another);
  }
  void ToggleSentenceOnly() { SourceTextKWSentencesOnly = !SourceTextKWSentencesOnly; }
  // Plots of the key words in their single source text (the links and link
  // clusters counted on the plots they replace are emptied); links and link
  // clusters from those plots (always true; the plots are busy meanwhile,
  // and busy plots are left alone).
  bool ComputePlots();
  bool ComputeAllLinks();

  // ---- holder operations ----
  void AddSettingsNotes() override;
  TListTypeSet GetModifiedLists() override { return TCorvantisholder::GetModifiedLists(); }
  void ClearBaseLists() override;
  // The database's timeline: true when there is a database and its timeline has rows.
  bool ComputedTimeline() override { return fKWDBList() && fKWDBList()->ComputedTimeLine(); }
  void DoStartAnExcelFile(TExcel_job_task disambiguator, TCVBaseLemmaMatchCapableList* aList) override;
  TCVEldestSister* EldestSister() override { return fKWList().get(); }
  bool MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename) override;
  // Reads a key-word or key-word database file all or nothing
  // (ReadAllOrNothing): fresh lists and scratch fields, swapped in only when
  // the whole file was read.
  rt::Status ReadWholeFromStream(platform::Stream& Stream) override;
  rt::Status SaveToStream(platform::Stream& Stream) override;
  rt::Status SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth,
                        int32_t pixels) override;
  // Adds the holder as entry FName of the zip archive at zip_path (made
  // when missing). False, and the archive untouched, when the bytes could
  // not be made.
  bool AddToZipFile(const std::u16string& zip_path, const std::u16string& FName);
  void UpdateSearchReplaceFilenames(const std::u16string& original,
                                    const std::u16string& replacement) override;
  using TCorvantisholder::UpdateSettingsFromTextbuf;
  void UpdateSettingsFromTextbuf(int32_t Atag, TCVBaseLemmaMatchCapableList* aList,
                                 uint8_t AListType) override;
  void WriteSettingsToLog(bool AResult, const std::u16string& aProcedure) override;

  // The whole file (header and all) as bytes, as a zip entry holds it.
  rt::Status SavedBytes(std::vector<uint8_t>& out);
  // Reads a key-word file or zip entry held in memory.
  rt::Status ReadWholeFromBytes(const std::vector<uint8_t>& bytes);

  // A copy of the key-word list's settings; the store's when the list was handed over.
  keelbox::TCV_keywords_settings_type32 KWSettings() const;
  TOne_text_stats_rec Overall_stats() const;
  uint8_t MainListType() const { return ResultsFile().MainFile.list_type; }
  // The open batch workbook (DoStartAnExcelFile with exc_in_kw_batch).
  TKWBatchWorkbook* BatchWorkbook() const { return fBatchBook.get(); }
  bool ExcelFileAssigned() const { return fBatchBook != nullptr; }
  TKWRunCounters& RunCounters() { return counters_; }
  // Where batch results go (not owned); a record of the holder's own,
  // without a batch folder, when none is set.
  TBatchProceduresRec* BatchProcedures = nullptr;
  TBatchProceduresRec& Batch();
  // The message of the last failure when running without messages.
  std::u16string FailureMessage;

  // ---- fields ----
  int32_t fmin_link_span = 0;
  int32_t fmax_link_span = 0;
  int32_t ref_corpus_and_KW_mismatch = 0;
  bool SourceTextKWSentencesOnly = false;
  bool FailedToFindAText = false;
  // How ComputePlots searches its text.
  TKWPlotSearchOptions PlotSearch;
  // The key-word settings of the settings the holder took.
  TKWRunSettings KWRunSettings() const;
  // The plots and links left out (minimal processing), as the holder's
  // settings have it.
  bool FastMinimalProcessing() const;
  // How many key words the last ComputePlots searched in one pass.
  int32_t PlotWordsSearchedAtOnce() const { return plot_words_searched_at_once_; }
  // The plot list's word count of the source text, kept in key-word files.
  int32_t spare_words_in_the_file = 0;
  // The source text's name. The settings field holds it cut to 260 units
  // (the field is part of the key-word file); the holder keeps the whole
  // name for the plots, which open the text by it, and answers it while
  // the field holds its beginning. A list read from a file finds it again
  // in its statistics, which hold every text's whole name.
  void KeepSourceTextName(const std::u16string& whole) { source_text_name_ = whole; }
  std::u16string SourceTextName() const;

 private:
  // The lists of the key-word file, each owned by its row of
  // FileSections(), and reached through these accessors alone.
  using TSectionLists = TSectionMembers<TKeyWordList, TKWClusterList, TKWPlotList, TKWLinkList, TKWDBList>;
  TSectionLists section_lists_;
  friend TSectionLists& SectionMembersOf(T_WholeKeywordsHolder& h) { return h.section_lists_; }
  std::unique_ptr<TKWLinkList>& fKWLinks() { return section_lists_.Of<TKWLinkList>(); }
  const std::unique_ptr<TKWLinkList>& fKWLinks() const { return section_lists_.Of<TKWLinkList>(); }
  std::unique_ptr<TKWPlotList>& fPlots() { return section_lists_.Of<TKWPlotList>(); }
  const std::unique_ptr<TKWPlotList>& fPlots() const { return section_lists_.Of<TKWPlotList>(); }
  std::unique_ptr<TKeyWordList>& fKWList() { return section_lists_.Of<TKeyWordList>(); }
  const std::unique_ptr<TKeyWordList>& fKWList() const { return section_lists_.Of<TKeyWordList>(); }
  std::unique_ptr<TKWDBList>& fKWDBList() { return section_lists_.Of<TKWDBList>(); }
  const std::unique_ptr<TKWDBList>& fKWDBList() const { return section_lists_.Of<TKWDBList>(); }
  std::unique_ptr<TKWClusterList>& fClusterList() { return section_lists_.Of<TKWClusterList>(); }
  const std::unique_ptr<TKWClusterList>& fClusterList() const { return section_lists_.Of<TKWClusterList>(); }

  rt::Status ReadKeywordsFile(platform::Stream& Stream, TKeywordsFileState& fresh);
  void TakeKeywordsFile(TKeywordsFileState& fresh);
  // The sections a save of this holder writes.
  TKeywordsFileParts PartsToSave() const;
  // The results file's sections in file order (keywords_base.cpp): each
  // with its name, the part of the file it belongs to, its write and read,
  // and for a list how it is made and its place among the holder's lists.
  using TFileSections = TResultsSections<T_WholeKeywordsHolder, TKeywordsFileState, TKeywordsFileParts>;
  using TFileSection = TFileSections::Row;
  static const TFileSections& FileSections();
  // The holder's own lists, made through the rows of FileSections() (the
  // constructor).
  void MakeOwnLists();
  // Refused when the reference list cannot be read; false at a stop.
  rt::TDone ReadReferenceWordlist(const std::u16string& ref_name, const std::vector<std::u16string>& fnames);
  bool ComputeOneStudyHolder(T_WholeWordlistHolder& study, const std::u16string& name, double date,
                             TBatchMode mode, uint8_t handle_amount, bool can_warn, TKWExcelTree& tree,
                             std::vector<std::u16string>& names);
  bool RunZippedInput(const std::u16string& zip_name, TBatchMode mode, uint8_t handle_amount, bool can_warn,
                      TKWExcelTree& tree, std::vector<std::u16string>& names);
  void PlotStep(TBatchMode mode);
  // The steps of ComputePlots: the source text found (else the failure
  // told); the concordance that searches it, with this holder's tags and
  // settings; the plots emptied with the links and link clusters counted on
  // them.
  bool FoundPlotSourceText(const std::u16string& path, platform::FileInfo& info);
  std::unique_ptr<T_WholeConcordHolder> NewPlotConcordance();
  // The search words gathered, the text searched and the plot rows taken
  // from what it found; false when any found nothing or the run is asked
  // to stop.
  bool MadeThePlots(TPlotPass& made, const std::u16string& path, const platform::FileInfo& info);
  void EmptyPlotsAndWhatTheyGave();
  void WriteSummaryWorkbook(std::vector<TKWSummaryRow>& summary);
  std::unique_ptr<T_WholeWordlistHolder> NewWordlistHolder();
  TBatchProceduresRec own_batch_;

  std::unique_ptr<TCVWordList> ref_list_;  // taken over from the reference holder
  // The rows the reads of word lists that a stop ended had made, freed
  // with the holder's lists (after a stop, when the next run begins).
  std::vector<rt::TCVRowPtr> rows_left_by_stop_;
  std::set<std::u16string> keys_left_by_stop_;
  // What a plot pass that a stop ended had made (its search words, its
  // concordance and that concordance's plot rows): called by the next run,
  // it frees them with yields.
  std::function<void()> plots_left_by_stop_;
  void KeepRowsLeftByStop(T_WholeWordlistHolder& read);
  // A study list of many words goes with yields; after a stop its rows go
  // with those of the reads a stop ended, to the next run.
  void FreeStudyLists(T_WholeWordlistHolder& study);
  std::unique_ptr<TKWBatchWorkbook> fBatchBook;
  TKWRunCounters counters_;
  int32_t total_study_texts_ = 0;
  bool quit_ = false;
  int64_t run_started_ms_ = 0;
  std::u16string source_text_name_;
  int32_t plot_words_searched_at_once_ = 0;
  // The name of the key-word list's statistics that begins with `cut` (the
  // whole name a full field was cut from): the list's own text (text 0 of
  // its run) when it is one of them, else the first; empty when none.
  std::u16string WholeNameInStatistics(const std::u16string& cut) const;
  // Settings handed out after TakeKWList.
  keelbox::TCV_keywords_settings_type32 kept_settings_{};
};

// A key-words holder behind the interface the word-list holder asks for.
std::unique_ptr<TKeywordsHolderLink> MakeKeywordsHolderLink(
    std::function<void(int32_t& x, int32_t& y)> centre, std::shared_ptr<TTextTagHandler> tags,
    std::shared_ptr<TTagsToTranslateList> translate, std::shared_ptr<const THolderRunSettings> taken);

}  // namespace cv
