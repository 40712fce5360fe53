// The key-word database: the words that are key in many texts, each with the
// texts it is key in, its key-word frequency in each, and its associates (the
// other database words key in some of the same texts).
//
//   TKWDBList            the database list (list type 2, grid kind 12), one
//                        TKWDBEntry per database word; words live once in
//                        BaseWords and rows refer to them by index
//   TKWDBAssociateList   the associates of one row (list type 15, grid kind 13)
//   TKWDBClumpsList      an empty list the database owns (type 16, kind 15)
//   TKWDBTimelineList    the words' key-word frequencies over the periods of
//                        their texts' dates (list type 6, grid kind 26)
//   TKWDBTree            the word tree that merges the key words of every
//                        input list while a database is built
//
// Text number k (1-based) is row k-1 of the statistics list, which the
// database shares with the holder's key-word list.
//
// Row stream (little-endian int32s): base_word_entry_number, n_files,
// overall_tokenfreq; n_files text numbers; from list version 11 the related
// clusters (int32 count, strings); from version 12 n_files key-word
// frequencies; then the associate list's stream (the result-list stream,
// each associate as parent number, joint texts, strength (single), int32
// count and that many text numbers).
//
// List stream: one spare byte (0), the 68-byte settings, the result-list
// stream with the rows, the statistics list, the timeline list (version 22
// and later), then BaseWords (int32 count, strings). Strings are UTF-16 when
// the list's text format is UTF-16, else 8-bit in the holder's code page.
// A reader checks every count against what remains and, after the whole
// list, that every word index and text number names a word and a text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/timeline.h"
#include "engine/cvm/list_types.h"
#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_base.h"
#include "engine/texts/general_trees.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"
#include "settings_store/menus.h"

namespace cv {

class TKeyWordList;

constexpr int32_t kKWDBGridKind = 12;
constexpr int32_t kKWDBAssociateGridKind = 13;
constexpr int32_t kKWDBClumpsGridKind = 15;
constexpr int32_t kKWDBStreamVersion = 22;
// Column 6 shows at most this many associates.
constexpr int32_t kKWDBAssociatesShown = 9;

#pragma pack(push, 1)
struct TKeyWord_Database_settings {
  int32_t total_text_files;
  int32_t min_texts;
  int32_t min_associate_texts;
  int32_t min_kws_per_text;
  uint8_t relationship;
  uint8_t has_related_clusters;
  uint8_t reserved18[2];
  float min_associate_strength;
  int32_t related_clusters_count;
  int32_t min_followup_overlap_percent;
  int32_t max_followup_words;
  int32_t max_associates;
  uint8_t reserved40[28];
};
#pragma pack(pop)
static_assert(sizeof(TKeyWord_Database_settings) == 68);
static_assert(offsetof(TKeyWord_Database_settings, min_texts) == 4);
static_assert(offsetof(TKeyWord_Database_settings, min_associate_texts) == 8);
static_assert(offsetof(TKeyWord_Database_settings, min_kws_per_text) == 12);
static_assert(offsetof(TKeyWord_Database_settings, relationship) == 16);
static_assert(offsetof(TKeyWord_Database_settings, has_related_clusters) == 17);
static_assert(offsetof(TKeyWord_Database_settings, min_associate_strength) == 20);
static_assert(offsetof(TKeyWord_Database_settings, related_clusters_count) == 24);
static_assert(offsetof(TKeyWord_Database_settings, min_followup_overlap_percent) == 28);
static_assert(offsetof(TKeyWord_Database_settings, max_followup_words) == 32);
static_assert(offsetof(TKeyWord_Database_settings, max_associates) == 36);
static_assert(offsetof(TKeyWord_Database_settings, reserved40) == 40);

// The store's database settings.
TKeyWord_Database_settings StoreKWDBSettings();
// The database settings `taken` holds.
TKeyWord_Database_settings KWDBSettingsInUse(const THolderRunSettings& taken);

// Index of value among the first n values of an ascending array, or -1.
int32_t IndexInSortedIntegers(int32_t value, int32_t n, const std::vector<int32_t>& array);

// Association strength of two words key in nA and nB of N texts, j of them
// joint, by relationship kind 0..10 (0, 3 and above 10 give 0).
float KWDBAssociationStrength(uint8_t relationship, int32_t nA, int32_t nB, int32_t j, int32_t N);

// The numbers of one database row (its two lists are the row's own).
struct TKWDB_entry_rec {
  int32_t base_word_entry_number = -1;
  int32_t n_files = 0;
  int32_t overall_tokenfreq = 0;
  std::vector<int32_t> KWDB_file_numbers_1Based;
  std::vector<int32_t> KW_freqs_0Based;
};

struct TKWDBAssociate_rec {
  int32_t parent_base_word_entry_number = 0;
  int32_t n_text_files = 0;
  float association_strength = 0;
  std::vector<int32_t> linked_file_numbers;
};

struct TKWDBFileAndFreqRec {
  int32_t file_number_1Based = 0;
  int32_t kw_types = 0;
  int32_t token_freq = 0;
};

class TKWDBList;
class TKWDBAssociateList;

// ---------------------------------------------------------------------------
class TKWDBAssociateEntry : public rt::TCVBaseListObject {
 public:
  TKWDBAssociateEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  static std::unique_ptr<TKWDBAssociateEntry> Create(TKWDBAssociateList* AParent,
                                                     const TKWDBAssociate_rec& d);

  void ZeroTheDataRec() override;
  std::u16string MainWordOnly() const override;
  std::u16string GetAWordAsString(int32_t ARowNum, int32_t AColNum) override;
  void SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value);
  int32_t MainWordLength() const override { return static_cast<int32_t>(MainWordOnly().size()); }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;
  bool IsWorthShowing() const;

  TKWDBAssociate_rec data;

 private:
  TKWDBList* Database() const;
};

// Sort kinds the lists answer beside their tables: the sets (of every column
// headed as a set) and the reversed words, which no column stands for.
constexpr int32_t kAssociateSetSort = 4;
constexpr int32_t kAssociateReversedWordSort = 5;
constexpr int32_t kDatabaseSetSort = 6;
constexpr int32_t kDatabaseReversedWordSort = 7;

// The word order the database and its associates share: words compared case
// ignored, reversed words as a sort of their own, and every column headed as
// a set sorting the sets; `SetSort` and `ReversedWordSort` are the list's
// sort kinds for those two.
template <class Sister, int32_t SetSort, int32_t ReversedWordSort>
class TKWDBWordOrder : public Sister {
 public:
  using Sister::Sister;
  // The word column sorts reversed words when the list says so, and a
  // column headed as a set sorts the sets, wherever it stands.
  int32_t HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) override;
  int CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) override;
  int32_t Find_Word(const std::u16string& w) override;
  using Sister::Find_Word;

 protected:
  // Words case ignored; a descending first level with reversed word order
  // keeps them ascending.
  int CompareWords(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) const;
  // Reversed words, which no column of the table stands for.
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;
};
extern template class TKWDBWordOrder<TCVYoungerSister, kAssociateSetSort, kAssociateReversedWordSort>;
extern template class TKWDBWordOrder<TCVEldestSister, kDatabaseSetSort, kDatabaseReversedWordSort>;
using TKWDBAssociateOrder = TKWDBWordOrder<TCVYoungerSister, kAssociateSetSort, kAssociateReversedWordSort>;
using TKWDBDatabaseOrder = TKWDBWordOrder<TCVEldestSister, kDatabaseSetSort, kDatabaseReversedWordSort>;

class TKWDBAssociateList : public TKWDBAssociateOrder, public rt::TWordCloudData {
 public:
  TKWDBAssociateList(rt::TCVBaseHolder* APatrao, TKWDBList* patraoList);

  TKWDBAssociateEntry* Row(int32_t i) const;
  TKWDBAssociate_rec AssociateData(int32_t ARow) const;
  std::vector<int32_t> RelevantFilenumbers(int32_t ARow) const;
  std::u16string GetParentPromptWD() const;
  float StrengthOfWord(int32_t n) const;
  int32_t RowOfWord(int32_t n) const;
  int32_t CountWorthShowing() const;
  // The database it belongs to (rows taken over by a merge move with it).
  void SetDatabase(TKWDBList* db);

  // The list's columns: caption, kind, sort and cell of each.
  static const rt::TColumnTable& StandardColumns();

  std::u16string CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum);
  bool CloudDataNeedsSorting() override { return false; }
  rt::TCloudDatum GetNextCloudDatum() override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  void SetSortSettingsToDefault(bool clearing) override;
  std::vector<std::u16string> SelectedStatsFilenames();
  // Joint texts of one row (or of all rows for a negative row), each as
  // "i (t) name", once.
  std::vector<std::u16string> SelectedStatsFilenames(int32_t OfADataRow);
  // A column that is no column of the table (a negative one) answers 1.
  rt::TNumberDisplayAndSinglesRec NumericalData(int32_t ATrueCol, int32_t ARow) override;

  TKWDBList* fpatraoList = nullptr;
  int32_t worth_displaying = -1;
  int32_t order_in_ParentList = -1;
  TKWDB_entry_rec Base_KWDB_entry_rec;

 protected:
  int64_t MinRowStreamBytes() const override { return 16; }
};

// ---------------------------------------------------------------------------
class TKWDBEntry : public rt::TCVBaseListObject {
 public:
  TKWDBEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  ~TKWDBEntry() override;
  static std::unique_ptr<TKWDBEntry> Create(TKWDBList* AParent, const TKWDB_entry_rec& d);

  void ZeroTheDataRec() override;
  std::u16string MainWordOnly() const override;
  std::u16string GetAWordAsString(int32_t ARowNum, int32_t AColNum) override;
  void SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value);
  int32_t MainWordFrequency() const override { return data.overall_tokenfreq; }
  int32_t MainNTexts() const override { return data.n_files; }
  int32_t MainWordLength() const override { return static_cast<int32_t>(MainWordOnly().size()); }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;
  // Adds the associate pair of this row and Another to both rows' lists.
  void ComputeAssociateMatchesIn(TKWDBEntry* Another);

  TKWDB_entry_rec data;
  std::vector<std::u16string> related_clusters;
  std::unique_ptr<TKWDBAssociateList> associates;

 private:
  TKWDBList* Database() const;
};

// ---------------------------------------------------------------------------
class TKWDBClumpEntry : public rt::TCVBaseListObject {
 public:
  using rt::TCVBaseListObject::TCVBaseListObject;
  bool ReadFromStream(platform::Stream&) override { return true; }
  bool SaveToStream(platform::Stream&) override { return true; }
  std::u16string MainWordOnly() const override { return {}; }
};

class TKWDBClumpsList : public TCVYoungerSister {
 public:
  TKWDBClumpsList(rt::TCVBaseHolder* APatrao, TKWDBList* ApatraoList);
  TKWDBList* fpatraoList = nullptr;
};

class TKWDBTimelineEntry : public TTimeLineEntry {
 public:
  using TTimeLineEntry::TTimeLineEntry;
};

class TKWDBTimelineList : public TCVTimelineList {
 public:
  TKWDBTimelineList(rt::TCVBaseHolder* APatrao, TKWDBList* AMainList);
  void ComputingTimeline_4_InsertTimeData(rt::TCVBaseDataClass& AList) override;
};

// ---------------------------------------------------------------------------
struct TKWDB_tree_rec {
  int32_t n_text_files = 0;
  int32_t overall_freq = 0;
  std::vector<int32_t> KW_freqs_0Based;
  std::vector<int32_t> zipfile_nums_1Based;
  std::u16string w;
};

class TKWDBTree : public TCVGeneralTree<TKWDB_tree_rec> {
 public:
  explicit TKWDBTree(TKWDBList* AKWDBase);
  ~TKWDBTree() override;

  int CompareItems(const TKWDB_tree_rec& a, const TKWDB_tree_rec& b) const override;
  bool IsASeed(const TKWDB_tree_rec& item) const override { return item.n_text_files == 0; }
  void Do_Found_Match(TKWDB_tree_rec& in_tree, const TKWDB_tree_rec& offered) override;
  void Do_In_Order(TKWDB_tree_rec& item) override;
  void Seed_Tree(uint32_t TheLCID) override;
  void SetTreeInUnicode(bool b) override;
  void ClearModified() { fTreeModified = false; }

  TKWDBList* KWDBlist;
  int32_t current_KWDB_filenum = 0;
  int32_t current_KW_freq = 0;
  uint32_t temp_codepage = 0;
};

// ---------------------------------------------------------------------------
// Per text: its centrality and the database words counted for it.
struct TTextFileCentralityRec {
  float mean = 0;
  float sd = 0;
  int32_t file_number_0based = 0;
  std::vector<int32_t> KW_Numbers;
  std::vector<float> KWDB_importance;
};

// A text's line of the centrality list.
struct TTextCentralityLine {
  std::u16string text;
  float mean = 0;
  float sd = 0;
  std::u16string words;
};

// Rows of five integers: strength x 1000, word number, overall frequency
// (-999999 when no row), number of texts, database row (-1 when none).
class TWord_string_numsList {
 public:
  struct Row {
    int32_t v[5] = {0, 0, 0, 0, 0};
  };
  int32_t Count() const { return static_cast<int32_t>(rows.size()); }
  Row GetItem(int32_t n) const { return rows.at(static_cast<size_t>(n)); }
  void SetItem(int32_t n, const Row& r) { rows.at(static_cast<size_t>(n)) = r; }
  void Add(const Row& r) { rows.push_back(r); }
  // Lines for the shown word's follow-up words (the word in capitals in the
  // language of lcid); the number of lines of aList.
  int32_t CopiedToStringlist(const std::u16string& PromptWd, std::vector<std::u16string>* aList,
                             const std::vector<std::u16string>* BaseWords, uint32_t lcid = 0) const;
  std::vector<Row> rows;
};

// Per text: its number (1-based), sum of the clump words' numbers of texts
// (-999 until one is found), their key-word frequencies, and that sum as a
// percentage of the text's running words.
struct TClumpFileRec {
  int32_t text = 0;
  int32_t n_texts_sum = -999;
  int32_t freq_sum = 0;
  float percent = 0;
};

// ---------------------------------------------------------------------------
class TKWDBList : public TKWDBDatabaseOrder, public rt::TTimelineSource, public rt::TWordCloudData {
 public:
  TKWDBList(rt::TCVBaseHolder* APatrao, TCVStatsList* AStatsList);
  ~TKWDBList() override;

  TKWDBEntry* Row(int32_t i) const;
  void GetSettingsFromTEXTBUF();
  TKWDB_entry_rec KWDBData(int32_t ARow) const;
  int32_t RowOfBaseWord(int32_t n) const;
  std::u16string BaseWord(int32_t n) const;
  std::vector<TKWDBFileAndFreqRec> FileNumbersAndFreqOfARow(int32_t aDataRow) const;
  std::vector<std::u16string> SelectedStatsFilenames(int32_t OfADataRow);
  std::vector<std::u16string> SelectedStatsFilenames() { return SelectedStatsFilenames(-1); }
  int32_t AssociatesWorthShowing(int32_t row);
  TCVStatsList* StatsList() const { return fStatsFileList; }
  void SetStatsList(TCVStatsList* s) { fStatsFileList = s; }

  // ---- the build ----
  bool BeganTheDatabase();
  void CheckSeed(bool in_unicode);
  bool AddToDatabase(TKeyWordList& aList, const std::u16string& aFullFilename);
  bool FinishedTheDatabase(int32_t total_texts);
  void ComputeAllAssociates(int32_t total_texts);
  void ComputeRelatedClusters();
  TKWDBTree* Tree() const { return TreeList.get(); }
  // Counted by AddToDatabase when a list was turned into UTF-16.
  int32_t lists_converted_to_unicode = 0;

  // ---- associates and timeline ----
  int32_t FillAListOfAssociatesOf_KKWDnumber(TKWDBAssociateList& aList, int32_t n);
  int32_t FillAListOfAssociatesOf_KKWDnumber(int32_t n) {
    return FillAListOfAssociatesOf_KKWDnumber(*fShowingAssociatesList, n);
  }
  bool ComputedTimeLine();
  // Whether the timeline procedure is switched on, a test's own answer;
  // none: as the list's settings have it.
  std::function<bool()> TimelineProcedureOn;

  // ---- analyses and text export ----
  bool ExportAsText(const std::u16string& fname);
  std::vector<std::u16string> ExportLines();
  void GenerateTextCentralityScores(std::vector<TTextFileCentralityRec>& scores);
  std::vector<TTextCentralityLine> TextCentralityScoresAsStringlist(
      const std::vector<TTextFileCentralityRec>& scores);
  std::u16string GenerateAssocFollowupWords(TWord_string_numsList& wd_string_nums);
  void ComputeFilenumbersOfAssocClump(const TWord_string_numsList& wd_string_nums,
                                      std::vector<TClumpFileRec>& file_info_1Based);
  std::vector<std::u16string> FillAListOfTextsOf_KKWDnumber(int32_t n);
  std::vector<std::u16string> WordNumbersToStringList(const std::vector<int32_t>& word_numbers) const;

  // ---- overrides ----
  // The list's columns: caption, kind, sort and cell of each.
  static const rt::TColumnTable& StandardColumns();

  std::u16string CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum);
  rt::TCloudDatum GetNextCloudDatum() override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  void SetSortAlphAscending() override;
  void SetSortSettingsToDefault(bool clearing) override;
  // ---- timeline source ----
  bool OKtoAddTimelineEntry(int32_t index) override;
  double TextualDateAndTime(int32_t) override { return 0; }
  int32_t TimelineDataNumber(int32_t index) override { return index; }
  int32_t TimelineWordCount(int32_t) override { return 0; }
  std::u16string TimelineSearchword(int32_t index) override;

  // ---- word cloud ----
  bool CloudDataNeedsSorting() override { return false; }
  std::vector<std::u16string> DetailsOfCurrentSettings() override;
  // A column that is no column of the table (a negative one) answers 1.
  rt::TNumberDisplayAndSinglesRec NumericalData(int32_t ATrueCol, int32_t ARow) override;
  bool MergeWith(rt::TCVSister* Another) override;

  std::unique_ptr<TKWDBTree> TreeList;
  TKeyWord_Database_settings fSettings{};
  std::unique_ptr<TKWDBTimelineList> fKWDBTimelineList;
  std::unique_ptr<TKWDBClumpsList> fClumpsList;
  std::unique_ptr<TKWDBAssociateList> fShowingAssociatesList;
  // Names of refused key-word lists, each with the object value -1.
  rt::TStringList fComputeKWDBFiles;
  int32_t database_total_text_files = 0;
  std::vector<std::u16string> BaseWords;

 protected:
  int64_t MinRowStreamBytes() const override { return 12; }

 private:
  friend class TKWDBEntry;
  static uint32_t StoreTextLCID();
  static std::u16string Num32(int64_t v);
  bool StreamUnicode() { return IsTextFormatUnicode(); }
  TCVStatsList* fStatsFileList = nullptr;  // not owned
};

}  // namespace cv
