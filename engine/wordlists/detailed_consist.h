// Detailed consistency: several saved word lists compared word by word.
//
// Every word of every list is offered to a `TDetailedConsistencyTree` with
// its frequency (or number of texts) in the column of the list it comes
// from; walking the tree makes one row per word of the
// `TDetailedConsistencyList` (one frequency column per word list) and counts
// the words each pair of lists shares into the
// `TDetailedConsistencyRelationsList` (one row per unordered pair, laid out
// as runtime/statistics.h SingleArrayPosForXYValue has it).
//
// A word offered twice for the same list (two rows that become one word
// once upper-cased, "The" and "the") adds its counts to that list's column.
//
// Streams (little-endian):
//   row       the first 16 bytes of the row record, one int32 per word list
//             of the row's own list, the word (runtime string form, UTF-16
//             or 8-bit by the list's text format); lists of version 22 and
//             earlier have the old 16-byte head (four int32)
//   list      version at least 23; int32 number of word lists; the list
//             stream with the rows; after version 10 the first 56 bytes of
//             the settings and, from version 22, one int32 per word list of
//             its running words; from version 10 the relations list
//   relation  the 16-byte head, then the two list names (runtime string form)
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/list_types.h"
#include "engine/cvm/work_base.h"
#include "engine/texts/general_trees.h"
#include "settings_store/keelbox_block.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

namespace cv {

// The sort kind of the relations list's set columns.
constexpr int32_t kRelationsSetSort = 6;
// Sort kinds of the consistency list's set columns and of its words by length.
constexpr int32_t kConsistencySetSort = 4;
constexpr int32_t kConsistencyLengthSort = 8;
constexpr rt::TGrid_alternatives kConsistencyGridKind = 5;
constexpr rt::TGrid_alternatives kConsistencyRelationsGridKind = 22;
// Versions: rows with the one-byte flags head, running words per list,
// relations list in the stream.
constexpr int32_t kConsistencyListVersion = 23;
constexpr int32_t kConsistencyRunningWordsVersion = 22;
constexpr int32_t kConsistencySettingsVersion = 11;
constexpr int32_t kConsistencyRelationsVersion = 10;
// Grid columns: N, word, total, lists, lemmas, set, then one per word list.
constexpr int32_t kConsistencyFirstListColumn = 6;

using keelbox::TDetConsistSettings;
// What the list stream keeps of the settings.
constexpr size_t kDetConsistSettingsStreamBytes = 56;

#pragma pack(push, 1)
// The fixed part of a row's data.
struct TDetailedConsistencyNumbers {
  int16_t most_frequent_column;  // 0-based word list of the highest share; -1 none
  uint8_t is_current_grid_row;
  uint8_t spares;
  int32_t lemma_count;    // frequencies of forms joined to the word
  int32_t n_wlist_files;  // word lists holding the word
  int32_t row_total;      // total over all lists (0 until FinalUpdate)
};
// The same head as lists of version 22 and earlier store it.
struct TDetailedConsistency_rec_old {
  int32_t most_frequent_column;
  int32_t lemma_count;
  int32_t n_files;
  int32_t row_total;
};
// The fixed part of a relations row.
struct TInterFileRelationNumbers {
  float relation;  // the pair's Dice coefficient
  int32_t word_type_matches;
  int32_t file1_Total;
  int32_t file2_total;
};
#pragma pack(pop)
static_assert(sizeof(TDetailedConsistencyNumbers) == 16);
static_assert(offsetof(TDetailedConsistencyNumbers, most_frequent_column) == 0);
static_assert(offsetof(TDetailedConsistencyNumbers, is_current_grid_row) == 2);
static_assert(offsetof(TDetailedConsistencyNumbers, spares) == 3);
static_assert(offsetof(TDetailedConsistencyNumbers, lemma_count) == 4);
static_assert(offsetof(TDetailedConsistencyNumbers, n_wlist_files) == 8);
static_assert(offsetof(TDetailedConsistencyNumbers, row_total) == 12);
static_assert(sizeof(TDetailedConsistency_rec_old) == 16);
static_assert(sizeof(TInterFileRelationNumbers) == 16);
static_assert(offsetof(TInterFileRelationNumbers, word_type_matches) == 4);
static_assert(offsetof(TInterFileRelationNumbers, file1_Total) == 8);
static_assert(offsetof(TInterFileRelationNumbers, file2_total) == 12);

struct TDetailedConsistency_rec_Jan2020 : TDetailedConsistencyNumbers {
  TDetailedConsistency_rec_Jan2020() : TDetailedConsistencyNumbers{-1, 0, 0, 0, 0, 0} {}
  std::vector<int32_t> freqs;  // per word list
  std::u16string w;
};

struct TInterFileRelation : TInterFileRelationNumbers {
  TInterFileRelation() : TInterFileRelationNumbers{0, 0, 0, 0} {}
  std::u16string file1_name;
  std::u16string file2_name;
};

class TDetailedConsistencyList;
class TDetailedConsistencyRelationsList;

// ---------------------------------------------------------------------------
class TDetailedConsistencyEntry : public rt::TCVBaseListObject {
 public:
  TDetailedConsistencyEntry(rt::TCVBaseDataClass* AParent, rt::TCVBaseHolder* holder);
  static std::unique_ptr<TDetailedConsistencyEntry> Create(TDetailedConsistencyList* AParent,
                                                           TDetailedConsistency_rec_Jan2020 d);
  ~TDetailedConsistencyEntry() override;

  void ZeroTheDataRec() override;
  void ConvertEntryToUnicode(uint32_t cp) override { (void)cp; }  // words are held as UTF-16
  std::u16string MainWordOnly() const override { return data.w; }
  void SetMainWord(const std::u16string& word) override { data.w = word; }
  int32_t MainWordFrequency() const override { return data.row_total; }
  int32_t MainNTexts() const override { return data.n_wlist_files; }
  std::u16string GetAWordAsString(int32_t row, int32_t col) override;
  void SetAWordAsString(int32_t col, const std::u16string& value);
  float GetAValueAsSingle(int32_t row, int32_t col);
  // The row's frequency in word list k; 0 for a list it has no count of.
  int32_t FreqInList(int32_t k) const;
  bool IsCurrentGridRow() const { return data.is_current_grid_row != 0; }
  void SetCurrentGridRow(bool on) { data.is_current_grid_row = on ? 1 : 0; }
  const std::u16string& MainWordAsPointer() const { return data.w; }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TDetailedConsistency_rec_Jan2020 data;

 private:
  TDetailedConsistencyList* ConsistencyList() const;
};

class TDetailedConsistencyRelationsEntry : public rt::TCVBaseListObject {
 public:
  TDetailedConsistencyRelationsEntry(rt::TCVBaseDataClass* AParent, rt::TCVBaseHolder* holder);
  static std::unique_ptr<TDetailedConsistencyRelationsEntry> Create(
      TDetailedConsistencyRelationsList* AParent, const TInterFileRelation& d);
  void ZeroTheDataRec() override { dcr_data = TInterFileRelation(); }
  std::u16string MainWordOnly() const override { return dcr_data.file1_name; }
  int32_t MainWordFrequency() const override { return dcr_data.word_type_matches; }
  std::u16string GetAWordAsString(int32_t row, int32_t col) override;
  float GetAValueAsSingle(int32_t col) const;
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TInterFileRelation dcr_data;
};

// ---------------------------------------------------------------------------
class TDetailedConsistencyRelationsList : public TCVYoungerSister {
 public:
  TDetailedConsistencyRelationsList(rt::TCVBaseHolder* APatrao, TDetailedConsistencyList* ParentDCList,
                                    rt::TCVBaseListObjectClass TheEntriesClass, rt::TListSignature signature,
                                    rt::TListKind AlistType, int32_t Asquare_n);
  ~TDetailedConsistencyRelationsList() override;

  TDetailedConsistencyRelationsEntry* Row(int32_t i) const {
    return dynamic_cast<TDetailedConsistencyRelationsEntry*>(Get(i));
  }
  // The row of the pair of lists x and y (either order); null for none.
  TDetailedConsistencyRelationsEntry* PairRow(int32_t x, int32_t y) const;
  // The list's columns: caption, kind, sort and cell of each.
  static const rt::TColumnTable& StandardColumns();
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  int32_t HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) override;
  void SetSortSettingsToDefault(bool clearing) override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;

  int32_t square_n = 0;  // number of word lists

 protected:
  int64_t MinRowStreamBytes() const override { return 16 + 4 + 4; }
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;
};

// ---------------------------------------------------------------------------
class TDetailedConsistencyList : public TCVEldestSister, public rt::TWordCloudData {
 public:
  TDetailedConsistencyList(
      rt::TCVBaseHolder* APatrao,
      rt::TCVBaseListObjectClass TheEntriesClass = &rt::MakeRowOf<TDetailedConsistencyEntry>,
      rt::TListSignature signature = {0}, rt::TListKind ListType = {kConsistencyListType});
  ~TDetailedConsistencyList() override;

  TDetailedConsistencyEntry* Row(int32_t i) const { return dynamic_cast<TDetailedConsistencyEntry*>(Get(i)); }
  // A copy of the row's data; an empty record out of range.
  TDetailedConsistency_rec_Jan2020 DetailedConsistencyData(int32_t row) const;
  // Word lists merged so far (the settings' first field).
  int32_t ListCount() const { return DetConsistSettings.lists_count; }
  void SetListCount(int32_t n) { DetConsistSettings.lists_count = n; }
  TDetailedConsistencyRelationsList* Relations() const { return fDetailedConsistencyRelationsList.get(); }

  // Row totals and most frequent columns over the first `files` lists.
  void FinalUpdate(int32_t files);
  // Column totals of every word list, then FinalUpdate.
  void ComputeColumnTotals() override;
  // The list's columns: caption, kind, sort and cell of each.
  static const rt::TColumnTable& StandardColumns();
  // The cell of a word list's column (its frequency or share there); notes
  // whether column totals gave it and whether it is the row's largest.
  rt::TNumberDisplayAndSinglesRec ListCell(int32_t ATrueCol, int32_t ARow);
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  int32_t HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) override;
  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  void SetSortSettingsToDefault(bool clearing) override;
  void SetSortAlphAscending() override;
  void CompleteResort(uint32_t newLCID, int32_t ATrueCol);
  int CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) override;
  bool CloudDataNeedsSorting() override { return false; }
  rt::TCloudDatum GetNextCloudDatum() override;
  std::u16string CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum);
  std::vector<std::u16string> DetailsOfCurrentSettings() override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;

  bool has_col_totals = false;
  bool most_frequent = false;
  // Word-list cells show shares of each list's running words.
  bool show_proportions = false;
  // The word list each sort level compares (sort kind 5).
  int32_t current_dc_freqnum[3] = {0, 0, 0};
  TDetConsistSettings DetConsistSettings{};
  // Running words of each word list, in the order read.
  std::vector<int32_t> running_words;
  std::vector<int32_t> Column_totals;
  std::unique_ptr<TDetailedConsistencyRelationsList> fDetailedConsistencyRelationsList;

 protected:
  int64_t MinRowStreamBytes() const override { return 16 + 4 * int64_t{std::max(ListCount(), 0)} + 4; }
  rt::TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col) override;

 private:
  void WidenFrequency(int32_t f);
  friend class TDetailedConsistencyEntry;
  friend class TDetailedConsistencyTree;
};

// ---------------------------------------------------------------------------
// One word of the tree: its word, the frequencies of its joined forms and
// one count per word list.
struct TDetailedConsistencyItem {
  std::u16string w;
  int32_t lemma_count = 0;
  std::vector<int32_t> freqs;
};

class TDetailedConsistencyTree : public TCVGeneralTree<TDetailedConsistencyItem> {
 public:
  TDetailedConsistencyTree(TDetailedConsistencyList* AList, TDetailedConsistencyRelationsList* ADices,
                           int32_t aTotal_WL_Files, uint32_t seed_lcid);
  ~TDetailedConsistencyTree() override;

  int CompareItems(const TDetailedConsistencyItem& a, const TDetailedConsistencyItem& b) const override;
  bool IsASeed(const TDetailedConsistencyItem& item) const override;
  void Do_Found_Match(TDetailedConsistencyItem& in_tree, const TDetailedConsistencyItem& offered) override;
  void Do_In_Order(TDetailedConsistencyItem& item) override;
  void Do_Deleting(TDetailedConsistencyItem& item) override;
  void Seed_Tree(uint32_t TheLCID) override;

  // Offers word w of word list temp_wlist_num with its count and the total
  // of its joined forms; false when the tree already held the word (its
  // counts then added to that item's).
  bool AddWord(const std::u16string& w, int32_t value, int32_t lemma_count);

  TDetailedConsistencyRelationsList* dices;
  TDetailedConsistencyList* fList;
  int32_t temp_wlist_num = 0;
  int32_t total_wlist_files;
  int32_t temp_lemma_count = 0;
  int32_t temp_one_wd_freq = 0;
};

}  // namespace cv
