// The word-list holder: the holder of one word-list computation. It owns the
// main word list, the index word list, the key-word list read from or saved
// into word-list files, and the text statistics; it runs `MakeWordlist`
// (every chosen text through one counting tree, then the tree walked into
// the sorted main word list) and saves and reads word-list files (".lst").
//
// Word-list file, after the 57-byte results header (little-endian):
//   the holder extra record (its main-list count set before writing)
//   24 bytes   WordlistSettings
//   notes      (line count and lines)
//   the text settings block
//   list type 0: the main word list's stream, the statistics list's stream,
//                the key-word list's stream, the 2,664-byte key-word settings
//                and the 192-byte colour block
//   list type 4: the detailed-consistency list and the statistics list
//   list type 28: the relationships list of the index (a holder without an
//                index handler neither saves nor reads it)
// An index run (list type 23) is saved as the index's own files instead.
// A ".lst" file always carries tool 0's signature in its header, whichever
// tool saves it, and is always read as a file of tool 0: reference word
// lists are shared by every tool.
//
// Reading is all or nothing (THolderResultsFile::ReadAllOrNothing): every
// part is read into a fresh state (fresh lists, scratch fields), checked
// against the bytes left, and swapped into the holder only when the whole
// file was read; a short or damaged file gives a failed status saying which
// part failed and leaves the holder as it was.
//
// Per-text statistics: the statistics row of text c (0-based) is row c of
// `WordlistStats()`; a text that cannot be read keeps its place with an empty row, so
// the text number of every later text is still its row + 1.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cvm/holder_buffer_link.h"
#include "engine/cvm/results_sections.h"
#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_derived.h"
#include "engine/texts/batch_procs.h"
#include "engine/texts/buffer_processor.h"
#include "engine/texts/chosen_files.h"
#include "engine/wordlists/detailed_consist.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/keyword_list.h"
#include "engine/wordlists/keywords_holder_link.h"
#include "engine/wordlists/wordlist_base.h"
#include "engine/wordlists/wordlist_tree_u.h"

namespace cv {

struct TWordlistFileState;

// Which sections a word-list file holds after its settings, notes and text
// settings, by its main list type: a word list (0) the word list, the
// statistics and the key-word data; a consistency list (4) the consistency
// list and the statistics; relationships (28) the relationships list.
struct TWordlistFileParts {
  bool word_list = false;
  bool consistency = false;
  bool statistics = false;
  bool key_word_data = false;
  bool relationships = false;
  static TWordlistFileParts OfType(uint8_t list_type);
};

// Tool whose signature every word-list file carries.
constexpr uint8_t kWordlistFileTool = 0;
constexpr int32_t kWordlistCountsTokens = 0;
// The WM_USER+614 notice posted at the end of every text.
constexpr uint32_t kMsgWordlistTextDone = 1024 + 614;

// Batch modes of a run: none; one result per text and one zip after the
// last; one result per text and a zip per folder; one result per folder and
// a zip per folder.
constexpr TBatchMode bmNone = 0;
constexpr TBatchMode bmEveryText = 1;
constexpr TBatchMode bmEveryTextFolderZips = 2;
constexpr TBatchMode bmEveryFolder = 3;

#pragma pack(push, 1)
struct TWordlist_counts_rec {
  int32_t tokens;    // running words counted so far
  int32_t rows;      // rows of the finished main word list
  int32_t rows_too;  // the same
};
#pragma pack(pop)
static_assert(sizeof(TWordlist_counts_rec) == 12);

class T_WholeWordlistHolder : public TCorvantisholder,
                              public TWordlistHolderServices,
                              public THolderBufferLink {
 public:
  T_WholeWordlistHolder(TGetCentreOfMainFormEvent AOnCentreOfMainForm,
                        TOnMainListEntriesKnown AOnMainEntriesKnown,
                        std::shared_ptr<TTextTagHandler> ATextTagHandler,
                        std::shared_ptr<TTagsToTranslateList> aTagsToTranslateList,
                        std::shared_ptr<const THolderRunSettings> ARunTaken = nullptr);
  ~T_WholeWordlistHolder() override;

  // ---- holder operations ----
  void AddSettingsNotes() override;
  TListTypeSet GetModifiedLists() override;
  void ResetGridHeadings() override;
  void ClearBaseLists() override;
  TCVEldestSister* EldestSister() override;
  // Joins another holder's lists into this one's. A word list that counts
  // a text this holder counts already is refused (its words would count
  // twice, its text once), and so is one whose words were counted in the
  // other case mode (TCVWordList::MergeRefusalFor): false, nothing changed,
  // the reason logged and kept in MergeRefusal (and shown, when messages
  // are shown).
  bool MergeWith(TCorvantisholder* Another, const std::u16string& AnothersFilename) override;
  std::u16string MergeRefusal;
  rt::Status ReadWholeFromStream(platform::Stream& Stream) override;
  rt::Status SaveToStream(platform::Stream& Stream) override;
  T2_BooleanRec ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool) override;
  rt::Status SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth,
                        int32_t pixels) override;
  using TCorvantisholder::UpdateSettingsFromTextbuf;
  void UpdateSettingsFromTextbuf(int32_t aTag, TCVBaseLemmaMatchCapableList* aList,
                                 uint8_t aListType) override;
  void WriteSettingsToLog(bool AResult, const std::u16string& aProcedure) override;

  // ---- the run ----
  // Every chosen text into one counting tree, then the main word list. In
  // a batch mode (list type 0) the results of each text or folder are saved
  // into the batch folder of `BatchProcedures`, which must then be set, and
  // zipped as the mode says. A failure says why (no texts, no batch record,
  // an index not ready, a batch result not saved).
  rt::Status MakeWordlist(TCVFileDetails& DataToProcess, TBatchMode ABatchMode,
                          rt::TCorvantisList type_of_list, int32_t& convertedtoUnicode);
  // Reads text c of out_of into TheTree; false when it could not be read.
  bool MadeOneFileWordlist(int32_t c, int32_t out_of, int32_t overall_rws, const TChosenFileDetailsFullRec& d,
                           rt::TCorvantisList type_of_list, TWordlistTree& TheTree,
                           bool ARequiringPrecomposedCharacters, double aJulianDate,
                           TBatchMode batch_mode = bmNone, bool starting_a_folder = false,
                           std::vector<std::u16string>* batch_zip_strings = nullptr,
                           int32_t posted_number = -1);
  // One word list per chosen text, each saved by `save` under the text's
  // name (the list as the holder has it after that text); stops after the
  // first save that fails. False when no text was chosen, a save failed or a
  // stop was asked for (the text in hand is then not saved).
  bool MakeOneListPerText(TCVFileDetails& DataToProcess,
                          const std::function<bool(const TChosenFileDetailsFullRec&)>& save);

  // The key words of one saved word list against another, kept as this
  // holder's key-word list. A failed computation leaves the holder's key-word
  // list and notes as they were. Needs KeywordsHolderMaker.
  TCVComputeResultRec ComparedWordlists(const std::u16string& Wordlist1Filename,
                                        const std::u16string& WordList2Filename, uint8_t Ahandle_amount);

  // ---- detailed consistency and cluster batches ----
  // The detailed consistency of saved word lists (".lst" files and zip
  // archives of them, whose entries are taken in name order): one row per
  // word with its count in each list, and the Dice coefficient of every
  // pair of lists. False when no list was merged. A list in a language of
  // another primary language than the first list's is left out and named
  // among the notes' failed files.
  rt::Status MakeDetailedConsistencyList(const std::vector<std::u16string>& files);
  // Saves every non-empty cluster word list of `temp_cluster_wordlists` into
  // the batch folder as a word-list file, zipped when the batch says so.
  // `aFolder` is not used.
  void SaveTempClusterWordlists(const std::u16string& aFolder);
  bool ComputedDetConsistRelations() { return true; }
  bool ComputedDispersion() { return false; }

  // ---- lists ----
  TCVWordList* WordListOfType(rt::TCorvantisList list_type);
  // Puts `list` (may be none) in the index or main word list's place and
  // hands back the list it replaces.
  std::unique_ptr<TCVWordList> Exchange(rt::TCorvantisList list_type, std::unique_ptr<TCVWordList> list);
  // The stop list, then the lemma list (whatever stage the lemma settings
  // choose: the head words' frequencies are raised by their forms', whose
  // rows go), on the main word list, each when in use (read from its file
  // first when needed); then the frequency order again.
  void ApplyStopAndLemmaSteps();
  // Whether texts are read with their characters composed: the language has
  // combining characters or the text settings ask for it.
  bool RequiresPrecomposedCharacters();
  bool ComputedRankOrdersOfWords();
  void DeleteAllTaggedWords(bool deleting_marked_words);
  TCVWordList* TempClusterWordlist(int32_t i) const;
  // Frees the lists' rows, and those a stopped read left, with yields.
  void FreeListRowsWithYields() override;
  // The rows a read that a stop ended had made (ReadWholeFromStream): a
  // stop is not kept waiting while they are freed. They go with the
  // holder, with yields, unless a caller takes them to free later.
  std::vector<rt::TCVRowPtr> TakeRowsLeftByStop() { return std::exchange(rows_left_by_stop_, {}); }
  // Takes the rows of the file's lists (a list read whole, then used by a
  // run a stop ended) to those a stop left, so that they go with a later
  // free instead of at the stop.
  void LeaveListRowsToLaterFree();

  // ---- what lists ask of their holder ----
  TCVStatsList* WordlistStats() override { return fStats().get(); }
  bool HasIndexHandler() const override { return fIndexHandler != nullptr; }
  TCVWordList* MainWordlist() override { return fWLWords().get(); }
  bool WordsCaseSensitive() const override { return WordlistSettings.case_sensitive != 0; }
  std::shared_ptr<TWordlistRowPool> RowPool() override { return row_pool_; }
  // Makes this holder one of a merge chain: its word lists draw their rows
  // from the pool of `chain` (the holder the chain merges into), which its
  // merges fill; the pool goes when the last holder sharing it goes.
  void DrawRowsFrom(T_WholeWordlistHolder& chain);
  // The holder's other lists: the key-word list read from or saved into
  // word-list files, the index's words and the detailed consistency list.
  TKeyWordList* KeyWordList() { return fKeywordsList().get(); }
  TCVWordList* IndexWordList() { return fIndexWords.get(); }
  TDetailedConsistencyList* ConsistencyList() { return fDetailedConsistencyList().get(); }
  int32_t EntropyBasis() const override {
    return ResultsFile().CorvantisExtraStuff->data.stored.Saved_RelativeEntropyBasis;
  }

  // ---- what the buffer processor asks of its holder ----
  // (the rest of it is THolderBufferLink)
  uint32_t GetLCID() const override { return TCorvantisholder::GetLCID(); }

  // ---- fields ----
  std::unique_ptr<TIndexHandler> fIndexHandler;
  std::vector<std::unique_ptr<TCVWordList>> temp_cluster_wordlists;
  bool adding_cluster_wordlist_notes = false;
  uint64_t overall_file_bytes_done = 0;
  TWordlist_counts_rec WordlistCounts{};
  keelbox::TWordlist_settings_rec WordlistSettings{};

  // Makes the key-words holder that compares two word lists; set by
  // whoever makes this holder.
  TKeywordsHolderMaker KeywordsHolderMaker;

  // The process's batch record; needed by batch runs only. Not owned.
  TBatchProceduresRec* BatchProcedures = nullptr;

  // The settings a run counts by: those an export took as it started (it
  // sets them on the holder it makes), or, for a holder made outside any
  // export, those of the store when it was made. A run notes its case mode
  // in WordlistSettings, which the word-list file keeps.
  TWordlistRunSettings run_settings;

 private:
  // The rows this holder's word lists draw from (see TWordlistRowPool).
  std::shared_ptr<TWordlistRowPool> row_pool_ = std::make_shared<TWordlistRowPool>();
  // The lists of the word-list file, each owned by its row of
  // FileSections(), and reached through these accessors alone.
  using TSectionLists = TSectionMembers<TCVWordList, TDetailedConsistencyList, TCVStatsList, TKeyWordList>;
  TSectionLists section_lists_;
  friend TSectionLists& SectionMembersOf(T_WholeWordlistHolder& h) { return h.section_lists_; }
  std::unique_ptr<TCVWordList>& fWLWords() { return section_lists_.Of<TCVWordList>(); }
  std::unique_ptr<TDetailedConsistencyList>& fDetailedConsistencyList() {
    return section_lists_.Of<TDetailedConsistencyList>();
  }
  std::unique_ptr<TCVStatsList>& fStats() { return section_lists_.Of<TCVStatsList>(); }
  std::unique_ptr<TKeyWordList>& fKeywordsList() { return section_lists_.Of<TKeyWordList>(); }
  // The index's words are kept in the index's own files, never in a
  // word-list file.
  std::unique_ptr<TCVWordList> fIndexWords;
  std::vector<rt::TCVRowPtr> rows_left_by_stop_;
  void LeaveRowsToLaterFree(TCVBaseLemmaMatchCapableList& list);

  // The list's statistics row of a text, placed at row c; rows missing
  // before it are filled as empty rows.
  void PutStatsRow(int32_t c, const TOne_text_stats_rec& rec);
  void TextEnd(int32_t c, TWordlistTree& tree, double aJulianDate, rt::TCorvantisList type_of_list);
  void ClosingStep(TWordlistTree& tree, rt::TCorvantisList type_of_list);
  int16_t SttrChunk() const;
  // Saves the open index under its own name, with the holder's notes and the
  // index word list's headings.
  rt::Status SaveIndex(const std::u16string& fname);
  // A word-list file after its header into the fresh state, and the state
  // swapped into the holder (ReadAllOrNothing).
  rt::Status ReadWordlistFile(platform::Stream& Stream, TWordlistFileState& fresh);
  void TakeWordlistFile(TWordlistFileState& fresh);
  // The results file's sections in file order (wordlist_holder.cpp): each
  // with its name, the part of the file it belongs to, its write and read,
  // and for a list how it is made and its place among the holder's lists.
  using TFileSections = TResultsSections<T_WholeWordlistHolder, TWordlistFileState, TWordlistFileParts>;
  using TFileSection = TFileSections::Row;
  static const TFileSections& FileSections();
  // The holder's own lists, made through the rows of FileSections() (the
  // constructor).
  void MakeOwnLists();
  // Points the index handler and its relationships list at the index word
  // list in place now.
  void RelinkIndexWords();
  // One run of MakeDetailedConsistencyList, phase by phase
  // (wordlist_comparisons.cpp).
  class TConsistencyRun;

  double run_started_ = 0;
  // The text whose statistics row is row 0 (batch groups start afresh).
  int32_t stats_row_base_ = 0;
  std::u16string batch_zip_name_;
};

}  // namespace cv
