// The outside bases of every result list and row of the engine.
//
//   TCVBaseHolder       the few things a list needs of the holder that owns it
//   TCVBaseListObject   base of every row: state flags, an optional private
//                       object (category text, joined rows), its own stream
//   TCVBaseDataClass    the core of a list owned by a holder: rows by index,
//                       deleting, joining and matching rows and taking them
//                       out (Zap), the undo list, the sort machinery,
//                       version, text format, grid headings and the first
//                       part of every list stream
//   TCVSister           finding words, merging lists, Unicode conversion
//
// A new list supplies its row class (stream and main word), GetTextFormat
// (the engine's eldest and younger lists do that) and its column table
// (runtime/list_columns.h), handed over with SetColumns in its constructor:
// the table gives the standard headings, each column's sort kind and order
// and its cells, so the list overrides nothing for them. What a list may
// still override is grouped by purpose in each class (a grid with an overall
// row or a second grid kind, its own list stream); the base answers stand in
// for a list without the feature concerned.
//
// Features only some lists have are interfaces a list derives from, found by
// dynamic_cast (at the end of this header): TTimelineSource (rows that feed a
// timeline), TTimelineData (a timeline list), TFileStatusData (text files
// with a status) and TWordCloudData (data for a word cloud). Each says what a
// caller answers for a list without it.
//
// Ownership of rows. A list owns the rows in its slots (std::unique_ptr);
// rows come in and go out only as unique_ptrs (Add, Put, Extract). A row
// joined under a head row (`Join`) stays a row of the list until `Zap` takes
// it out and hands it to the head, which then owns it (as it owns joined
// rows read from a stream). A head row that is freed frees the joined rows
// it owns and unjoins the others; a joined row that is freed first takes
// itself out of its head's join list.
//
// First part of every list stream (little-endian), written by
// TCVBaseDataClass::SaveToStream and read back by ReadFromStream:
//
//   int32  marker 0x314C5643 ("CVL1")
//   int32  list version (`GetVersionNumber`)
//   uint8  list type (kept for information; the reader keeps its own type)
//   int32  StoredCount   \  the reader reads StoredCount - StoredBase rows;
//   int32  StoredBase    /  the writer rewrites StoredCount (ResaveEntries)
//   uint32 stored-list flags (TStoredListFlags)
//   int32  rows left out when saving
//   int32  LemmatisedCount
//
// The reader checks the marker and that 0 <= StoredBase <= StoredCount; a
// failed check answers a failed Status saying what was wrong ("list stream
// marker missing", "negative stored base -1", ...) and changes nothing of
// the list. Lists answer a Status from their stream functions, rows a bool.
//
// A new list has version 0 (rows read older layouts by it); each list raises
// its version when it saves. Sorting: each of up to three sort levels has a
// true column, a sort kind (the list's own numbering, stored in the stream)
// and the order of two rows on that column, which ColumnOrder takes from the
// column table when the level is set; a level without one compares main
// words. The sort is stable.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rt_visibility.h"
#include "platform/stream.h"
#include "runtime/grid_headings.h"
#include "runtime/list_columns.h"
#include "runtime/status.h"
#include "runtime/text_formats.h"

CV_RT_BEGIN
namespace rt {

using TCorvantisList = uint8_t;      // list type 0..47
using TGrid_alternatives = int32_t;  // grid kind of a view
using TCVFileFormat = uint8_t;       // 4 = UTF-16; 0 = not set yet; 1..3 8-bit forms

// Who a list is: its grid kind, list type and signature. Each is its own
// type, so that two of them cannot change places in a constructor call
// unnoticed: TListIdentity{TGridKind{6}, TListKind{0}, TListSignature{7}}.
struct TGridKind {
  TGrid_alternatives value;
};
struct TListKind {
  TCorvantisList value;
};
struct TListSignature {
  int32_t value;
};
struct TListIdentity {
  TGridKind grid_kind;
  TListKind list_type;
  TListSignature signature;
};

// What the user changed in a list (a 16-bit set, one bit per element).
using TListModifications_Set = uint16_t;
enum TListModification : uint8_t {
  lmSorted = 0,
  lmDeleted = 1,
  lmJoined = 2,
  lmMatched = 3,
  lmEdited = 4,
  lmMerged = 4,  // merging marks the list as edited
  lmCategory = 5,
};
inline constexpr TListModifications_Set ModBit(unsigned element) {
  return static_cast<TListModifications_Set>(1u << element);
}

class TCVBaseDataClass;
class TCVBaseListObject;

}  // namespace rt
namespace cv {
struct THolderRunSettings;
}  // namespace cv
namespace rt {

// ---------------------------------------------------------------------------
// The holder as lists see it. The engine's holder base derives from this.
class TCVBaseHolder {
 public:
  TCVBaseHolder() = default;
  virtual ~TCVBaseHolder() = default;
  TCVBaseHolder(const TCVBaseHolder&) = delete;
  TCVBaseHolder& operator=(const TCVBaseHolder&) = delete;

  void SetLCID(uint32_t lcid) { lcid_ = lcid; }
  uint32_t GetLCID() const { return lcid_; }
  // Context spans of the holder's current result (concordances); 0 here.
  virtual int32_t CurrentContextSpans() { return 0; }
  // The settings the holder's lists read (the engine's holder keeps them);
  // none here.
  virtual const cv::THolderRunSettings* TakenSettings() const { return nullptr; }
  // Code page of 8-bit text of this holder's lists.
  uint32_t CodePage() const;

 private:
  uint32_t lcid_ = 0x0409;
};

// ---------------------------------------------------------------------------
// Progress as lists report it. The engine registers its progress object; with
// none registered, lists report nothing. Process-wide, one for all libraries.
class TListProgress {
 public:
  virtual ~TListProgress() = default;
  virtual void ThisPercent(int32_t percent) = 0;
  virtual void ProgressShortMessage(const std::u16string& text) = 0;
  virtual bool Hidden() const = 0;
  // True while progress shows at the shell window, false at the tool.
  virtual bool AtShellOrTool() const = 0;
  virtual void SetAtShellOrTool(bool at_shell) = 0;
  virtual void ClearAllAndShow(int32_t centre_x, int32_t centre_y, bool at_shell) = 0;
};
void SetListProgress(TListProgress* progress);
TListProgress* ListProgress();

// Stored rows above which reading a list moves progress from the shell window
// to the tool window, per list type.
int32_t ProgressShowInShellThreshold(TCorvantisList list_type);

// ---------------------------------------------------------------------------
// Sort settings: 104 bytes, stored as they are in every list stream.
#pragma pack(push, 1)
struct TSortLevelRec {
  int16_t true_col;   // the true column of the level; -1 none
  uint8_t sort_kind;  // the list's own sort kind for that column
  uint8_t ascending;  // 1 ascending, 0 descending
};
struct TSortSettingsRec {
  TSortLevelRec levels[3];
  int32_t SortSettingsVersion;  // 0 in streams older than sort settings
  uint8_t levels_in_use;        // 1..3
  uint8_t case_sensitive;
  uint8_t reverse_word_order;  // descending level 0 reverses word comparisons
  uint8_t word_sort_kind;      // how the word column sorts (list's own kinds)
  uint8_t main_sort_alphabetical;
  uint8_t reserved[83];
};
#pragma pack(pop)
static_assert(sizeof(TSortLevelRec) == 4);
static_assert(sizeof(TSortSettingsRec) == 104);
static_assert(offsetof(TSortSettingsRec, levels) == 0);
static_assert(offsetof(TSortSettingsRec, SortSettingsVersion) == 12);
static_assert(offsetof(TSortSettingsRec, levels_in_use) == 16);
static_assert(offsetof(TSortSettingsRec, case_sensitive) == 17);
static_assert(offsetof(TSortSettingsRec, reverse_word_order) == 18);
static_assert(offsetof(TSortSettingsRec, word_sort_kind) == 19);
static_assert(offsetof(TSortSettingsRec, main_sort_alphabetical) == 20);
static_assert(offsetof(TSortSettingsRec, reserved) == 21);

// ---------------------------------------------------------------------------
// Stored-list information: what a saved list says about itself.
enum TStoredListFlags : uint32_t {
  slHasDispersionData = 1u << 0,
  slHasWords = 1u << 1,
  slBasedOnClusters = 1u << 2,
  slSomeDataFieldsMissing = 1u << 3,
  slIsLemmatised = 1u << 4,
  slHasAffixes = 1u << 5,
  slTextsChecked = 1u << 6,
};
// The version block handed to the rows' private-data streams.
struct TStoredVersionBlock {
  int32_t list_version = 0;
};
class TStoredListInfoHolder {
 public:
  int32_t StoredCount = 0;
  int32_t StoredBase = 0;
  uint32_t flags = 0;
  int32_t LeftOutCount = 0;
  TStoredVersionBlock version;

  bool Has(TStoredListFlags f) const { return (flags & f) != 0; }
  void Set(TStoredListFlags f, bool on) { flags = on ? (flags | f) : (flags & ~static_cast<uint32_t>(f)); }
  bool NotLemmatisedOrNTextsChecked() const { return !Has(slIsLemmatised) || Has(slTextsChecked); }
  // Rewrites StoredCount where the last save put it, then returns to where
  // the stream was. False when there is no such place or the write failed.
  bool ResaveEntries(platform::Stream& s);

 private:
  friend class TCVBaseDataClass;
  int64_t count_position_ = -1;
};

// ---------------------------------------------------------------------------
// Records handed to the grid and to callers of the numeric columns.
struct TNumberDisplayAndSinglesRec {
  uint8_t kind = 0;  // 0 plain number, 1 decimals, 2 percentage or per million, 3 p value
  float value = 0;
  float shown = 0;
  float total = 0;
  std::u16string unit;
  double p_value = 0;  // kind 3: the p value, smaller than a single holds
};
struct TDrawGridDataRec {
  bool dont_draw = false;
  bool is_numeric = false;
  int32_t col = 0;
  int32_t row = 0;
  std::u16string text;
  TNumberDisplayAndSinglesRec number;
  uint32_t colour = 0;
};
struct TCloudDatum {
  std::u16string word;
  int32_t frequency = 0;
  int32_t index = 0;
};
// A string list whose lines may carry a number (the frequency of a joined form).
struct TStringLine {
  std::u16string text;
  int64_t object = 0;
};
using TStringList = std::vector<TStringLine>;

// ---------------------------------------------------------------------------
// Base of every row.
class TCVBaseListObject {
 public:
  TCVBaseListObject(TCVBaseDataClass* list, TCVBaseHolder* holder);
  virtual ~TCVBaseListObject();
  TCVBaseListObject(const TCVBaseListObject&) = delete;
  TCVBaseListObject& operator=(const TCVBaseListObject&) = delete;

  TCVBaseDataClass* List() const { return list_; }
  TCVBaseHolder* Holder() const { return holder_; }

  // What every row supplies: its own stream and its main word.
  virtual bool ReadFromStream(platform::Stream& s) = 0;
  virtual bool SaveToStream(platform::Stream& s) = 0;
  virtual std::u16string MainWordOnly() const = 0;
  // Rows without a data record have nothing to zero.
  virtual void ZeroTheDataRec() {}

  // What the list base reads of any row; rows without such a field answer
  // empty or 0.
  virtual std::u16string GetAWordAsString(int32_t row, int32_t col);
  virtual std::u16string MainWordPrefix() const { return {}; }
  virtual std::u16string MainWordSuffix() const { return {}; }
  // Sets the main word of a blank row (AddABlankEntryWithMainWord).
  virtual void SetMainWord(const std::u16string& word) { (void)word; }
  virtual int32_t MainWordFrequency() const { return 0; }
  virtual int32_t MainNTexts() const { return 0; }
  // Characters of prefix, word and suffix together.
  virtual int32_t MainWordLength() const;
  // Ask the memory for what is read of this row soon, for a pass over rows
  // in an order their memory is not in: its own fields (the first two cache
  // lines of the row), and what comparing its main word reads (only the row's
  // fields need to be read for that).
  void PrefetchFields() const {
    __builtin_prefetch(this);
    __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
  }
  virtual void PrefetchMainWord() const {}
  std::u16string MainWordPlusPrefixAndSuffix() const {
    return MainWordPrefix() + MainWordOnly() + MainWordSuffix();
  }
  // Converts the row's 8-bit texts of code page cp to UTF-16.
  virtual void ConvertEntryToUnicode(uint32_t cp) { (void)cp; }
  // Copies the main word into the set column (the category text).
  void MainWordCopiedToSetColumn();

  // State flags.
  bool GetDeleted() const { return deleted_; }
  void SetDeleted(bool on) { deleted_ = on; }
  bool GetMatched() const { return matched_; }
  void SetMatched(bool on) { matched_ = on; }
  void SetNotForSaving(bool on) { not_for_saving_ = on; }
  // Rows marked so, and rows joined under another (saved inside their head).
  bool GetNotForSaving() const { return not_for_saving_ || joined_head_ != nullptr; }
  bool IsJoinedToAnother() const { return joined_head_ != nullptr; }
  TCVBaseListObject* JoinedHead() const { return joined_head_; }
  // A row kept for reuse (a row pool): of no list or holder, its state flags
  // cleared. Only rows joined to none and with no private object are kept.
  void ResetForReuse() {
    list_ = nullptr;
    holder_ = nullptr;
    deleted_ = matched_ = not_for_saving_ = false;
  }

  // Private object: category, colour, joined rows.
  bool PrivateObjExists() const { return private_ != nullptr; }
  void EnsurePrivateObjExists();
  // Private data without the joined rows (those follow in the list stream).
  bool SavePrivateToStream(TCVBaseDataClass* list, platform::Stream& s, const TStoredVersionBlock& v);
  bool ReadPrivateFromStream(TCVBaseDataClass* list, platform::Stream& s, const TStoredVersionBlock& v);
  std::u16string GetCategory() const;
  void SetCategory(const std::u16string& text);
  uint32_t GetCategoryColour() const;
  void SetCategoryColour(uint32_t colour);

  bool GetHasJoined() const { return private_ && !private_->joined.empty(); }
  int32_t GetJoinCount() const { return private_ ? static_cast<int32_t>(private_->joined.size()) : 0; }
  const std::vector<TCVBaseListObject*>& GetJoinListAndDetails() const;
  // Attaches a row that is no row of the list (one read from a stream) as
  // joined; this head owns it from now on.
  void AddPrivateJoinInstance(std::unique_ptr<TCVBaseListObject> row);
  // Whether this head owns a joined row (rather than the list holding it).
  bool OwnsJoined(const TCVBaseListObject* row) const;
  // Sum of the frequencies of the joined rows.
  int64_t GetTotalJoinedFreq() const;
  // Takes row out of this head's joins; false when absent. A row this head
  // owned is handed back through `released` (freed when that is null).
  bool Unjoin(TCVBaseListObject* row, std::unique_ptr<TCVBaseListObject>* released = nullptr);

 protected:
  TCVBaseDataClass* list_;
  TCVBaseHolder* holder_;

 private:
  friend class TCVBaseDataClass;
  struct PrivateData {
    std::u16string category;
    uint32_t category_colour = 0;
    // Every joined row, in joining order; `owned` holds those not in a list.
    std::vector<TCVBaseListObject*> joined;
    std::vector<std::unique_ptr<TCVBaseListObject>> owned;
  };
  // Links row under this head (the caller has checked it may be).
  void LinkJoined(TCVBaseListObject* row);
  std::unique_ptr<PrivateData> private_;
  TCVBaseListObject* joined_head_ = nullptr;
  bool deleted_ = false;
  bool matched_ = false;
  bool not_for_saving_ = false;
};
using TCVRowPtr = std::unique_ptr<TCVBaseListObject>;

// The row class a list makes its rows of: a maker of one row.
using TCVBaseListObjectClass = TCVRowPtr (*)(TCVBaseDataClass* list, TCVBaseHolder* holder);
template <typename Row>
TCVRowPtr MakeRowOf(TCVBaseDataClass* list, TCVBaseHolder* holder) {
  return std::make_unique<Row>(list, holder);
}

// Order of two rows on one sort column: < 0 when a comes before b in an
// ascending sort, 0 when the column does not tell them apart.
using TRowOrder = std::function<int(const TCVBaseListObject& a, const TCVBaseListObject& b)>;
// A byte key of a row on one sort column, made once per row when a sort must
// move rows: two rows whose keys differ (bytes compared unsigned, a key that
// is a prefix of another first) are in the order of their keys, as the
// column's order puts them; rows with equal keys go to the column's order.
using TRowSortKey = std::function<std::string(const TCVBaseListObject& row)>;

// Three-way comparisons of two numbers of a number column.
inline int IntegerComparison(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
inline int FloatComparison(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Word comparison of the lists: by the collation of lcid, case ignored
// unless asked; equal case-insensitively, case decides when case_sensitive.
int CompareListWords(std::u16string_view a, std::u16string_view b, uint32_t lcid, bool case_sensitive);
// Upper-case form used to compare words case-insensitively.
std::u16string ListWordKey(std::u16string_view w, uint32_t lcid);

// Frees `rows` in order with paced yields, the allocator merging what was
// freed as it goes; a stop state of `stop_level` or more seen at a yield ends
// it: the rows not freed yet stay in `rows`, in order. True when all went.
bool FreeRowsWithYields(std::vector<TCVRowPtr>& rows, uint8_t stop_level);

// ---------------------------------------------------------------------------
class TCVBaseDataClass {
 public:
  TCVBaseDataClass(TCVBaseHolder* holder, TCVBaseListObjectClass entries_class,
                   const TListIdentity& identity);
  virtual ~TCVBaseDataClass();
  // Frees every row, in order, with paced yields that never stop: a list of
  // millions of rows takes a while to free. While an exception is on its way
  // the rows go without yields: a clean-up never calls the host.
  void FreeAllRowsWithYields();
  // Takes every slot out of the list, which is left empty (to be freed
  // later, FreeRowsWithYields).
  std::vector<TCVRowPtr> TakeAllRows();
  TCVBaseDataClass(const TCVBaseDataClass&) = delete;
  TCVBaseDataClass& operator=(const TCVBaseDataClass&) = delete;

  // ---- what a list may override ----
  // The base answers stand in for lists without the column or feature
  // concerned; columns are answered from the column table (SetColumns).
  // Features only some lists have are interfaces (at the end of this
  // header), not virtuals here.

  // Rows: adding, removing, joining.
  virtual int32_t Add(TCVRowPtr AObject);
  virtual void Remove(int32_t index);
  virtual void AdjustEntryCount();
  // Room for `rows` rows in all, so that adding up to that many moves none
  // of the list's arrays.
  virtual void ReserveRows(int32_t rows);
  virtual void AddJoinedWordDataToStringlist(int32_t ARow, TStringList& aList);
  virtual bool LemmaListFromThisList(TStringList& out);
  virtual int32_t GetEntryWhoseMainWordIs(const std::u16string& w);
  virtual void AdjustStopListWordLengths(TCVBaseListObject* AObject);

  // The list stream.
  virtual Status ReadFromStream(platform::Stream& s);
  virtual Status SaveToStream(platform::Stream& s);

  // Progress.
  virtual bool ReportProgressPercent(int32_t Value);
  virtual void ReportProgressShortMessage(const std::u16string& mensagem_curta);

  // Counts and the texts behind the list.
  virtual void ComputeColumnTotals();
  virtual bool BasedOnOneTextFile();
  virtual std::vector<std::u16string> SearchWordsAsStringlist();

  // Grid: what goes beyond one column's cell (an overall row, a second grid
  // kind, colours); the cells themselves are the column table's.
  virtual TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow, TGrid_alternatives aGridKind);
  virtual TDrawGridDataRec GetTopRowDataRec(int32_t col);
  virtual TNumberDisplayAndSinglesRec NumericalData(int32_t ATrueCol, int32_t ARow);
  virtual TGridHeading OneGridHeading(int32_t index);
  virtual bool IsEmptyDataColumn(int32_t ATrueCol);
  virtual int32_t OverallCount(TGrid_alternatives AGridKind);
  virtual int32_t Converted_Freq_Overall(int32_t i, TGrid_alternatives window_type);

  // Sorting: the sort kind a pressed column asks for is the column table's
  // unless it depends on settings or on columns added at run time.
  virtual void DoASort(int32_t ATrueCol, int32_t start, int32_t finish);
  virtual int32_t HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol);
  virtual bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle);
  virtual void SetSortAlphAscending();
  virtual void SetSortSettingsToDefault(bool clearing);

  // ---- the same for every list ----
  // Whether the list changes the texts it was made from (none does).
  bool ModifySourceTexts();
  // The column of the main words.
  int32_t MainWordColumn();
  // Order of two rows that several lists' columns share: word lengths
  // (prefix, word and suffix).
  int CompareWordsByLength(const TCVBaseListObject& a, const TCVBaseListObject& b);
  // Sets up to three levels at once (a negative column ends them).
  void Set3Sorts(int32_t c0, int32_t c1, int32_t c2);
  void SortColumnChanged(int32_t ATrueCol);

  // ---- rows ----
  int32_t EntryCount() const { return static_cast<int32_t>(items_.size()); }
  // Rows not joined under another: what the user sees and counts.
  int32_t TotalRowCount() const;
  TCVBaseListObject* Get(int32_t index) const;
  // Puts a row into a slot and hands back the row that was there. Out of
  // range nothing changes and the row offered is handed back.
  TCVRowPtr Put(int32_t index, TCVRowPtr row);
  // Puts rows in after the list's own, in their order, at once: rows that
  // came from another list must have been made this list's (TakeRow).
  void PutAllRows(std::vector<TCVRowPtr> rows);
  // Swaps the rows of two slots; false when either is out of range.
  bool Exchange(int32_t a, int32_t b);
  // Takes the row out of the list (the slot goes too) and hands it over.
  TCVRowPtr Extract(int32_t index);
  // Removes empty slots.
  void Pack();
  // Frees every row.
  void Clear();
  TCVRowPtr NewRow() { return entries_class_ ? entries_class_(this, Patrao) : nullptr; }
  TCVBaseListObjectClass EntriesClass() const { return entries_class_; }

  // Marks (true) or restores (false) a row; out-of-range rows are ignored.
  // The set-column (category) text of a row; empty out of range.
  std::u16string GetACategoryString(int32_t row) const;
  void SetACategoryString(int32_t row, const std::u16string& text);
  // The category and its colour as one text ("text|colour" in hex), for
  // comparing categories.
  std::u16string CategoryWithColourAsString(int32_t row) const;
  // The list row of a grid row (overall rows come first in some lists).
  int32_t ConvertedForOverallCount(int32_t grid_row) { return Converted_Freq_Overall(grid_row, GridKind()); }
  // One line per form joined to row (the line maker given, the base's
  // AddJoinedWordDataToStringlist by default), numbered "[n] " when asked;
  // with include_head the row's own word comes first.
  void PopulateAStringlistWithLemmaInfo(int32_t row, TStringList& out, bool include_head, bool numbered);

  void DeleteOne(int32_t index, bool deleting);
  void DeleteARange(const std::vector<int32_t>& rows, bool deleting);
  void MatchARange(const std::vector<int32_t>& rows);
  void UnmatchAll();
  int32_t CopiedMatchesToSetColumn(const std::vector<int32_t>& rows);
  // Joins row `joined` under row `head`; false when either is out of range,
  // they are the same row, `joined` is already joined, or head is joined.
  // With take_over_its_joins the joined row's own joins move to the head.
  bool Join(int32_t head, int32_t joined, bool take_over_its_joins);
  // What Zap does with a row joined under another that is not deleted.
  enum class TZapJoined : uint8_t {
    kToTheirHead,  // out of the list: its head keeps it
    kStayRows,     // it stays a row of the list, joined
  };
  // Takes deleted rows out for good (freed) and, unless asked to leave them,
  // joined rows out of the list (their head keeps them). keep_undo puts the
  // freed rows' indexes in the undo list. A freed row that was joined leaves
  // its head's forms; a freed head's forms still in the list stay rows.
  void Zap(bool keep_undo, TZapJoined joined = TZapJoined::kToTheirHead);
  // The forms joined under row index become rows of their own again.
  void TellLemmasNoLongerJoined(int32_t index);
  void AddItemsToUndoList(int32_t kind, const std::vector<int32_t>& rows);
  const std::vector<int32_t>& UndoList() const { return undo_rows_; }
  int32_t UndoKind() const { return undo_kind_; }

  // ---- sorting ----
  // Sorts rows start..finish on the sort levels (stable). A stop asked for
  // in a compute run ends the sort (rows left in some order, none lost) and
  // it answers false, unless the list's sorts go to their end.
  bool SortThem(int32_t start, int32_t finish);
  // Whether a stop in a run ends this list's sorts and the making of its
  // finder index (by default it does); a list answered whole after a stop
  // turns it off while it is finished.
  void SetSortsEndAtStop(bool on) { sorts_end_at_stop_ = on; }
  // Sorts all rows on the main word, ascending; the sort settings stay.
  void DoAlphabeticalAscendingSort();
  int32_t GetSortLevelsAvailable() const;
  bool GetSortAscending(int32_t level) const;
  void SetSortAscending(int32_t level, bool ascending);
  // Sets level 0 ascending (used by defaults).
  void ToggleMainSortAscendsUntilAscending() { SetSortAscending(0, true); }
  void SetMainSortAlphabetical() { SortSettings.main_sort_alphabetical = 1; }
  // Tri-state sort state of a column: 1 ascending, 0 descending, -1 none.
  void SetColumnSortStateAscending(int32_t col, int8_t state) { column_sort_state_[col] = state; }
  int8_t GetColumnSortState(int32_t col) const;
  // Comparisons of two rows, for the lists' column orders.
  // Main words, then prefixes, then suffixes, with the list's case rule.
  int CompareMainWords(const TCVBaseListObject& a, const TCVBaseListObject& b) const;
  // Set-column texts, case ignored.
  int CompareCategories(const TCVBaseListObject& a, const TCVBaseListObject& b) const;
  // Numbers of joined forms.
  static int CompareLemmas(const TCVBaseListObject& a, const TCVBaseListObject& b) {
    return IntegerComparison(a.GetJoinCount(), b.GetJoinCount());
  }
  // Two texts of a column, with the list's case rule.
  int CompareTexts(std::u16string_view a, std::u16string_view b) const {
    return CompareListWords(a, b, lcid_, SortSettings.case_sensitive != 0);
  }
  // Whether word comparisons go on to the prefix (0) or the suffix (2).
  bool CanCompareAffix(int32_t which) const { return which == 0 ? compare_prefix_ : compare_suffix_; }
  void SetCanCompareAffix(int32_t which, bool on) { (which == 0 ? compare_prefix_ : compare_suffix_) = on; }

  // ---- version, text format, language, headings ----
  int32_t GetVersionNumber() const { return version_; }
  void SetVersionNumber(int32_t v) { version_ = v; }
  void SetTextFormat(TCVFileFormat f) { TextFormat = f; }
  TCVFileFormat OwnTextFormat() const { return TextFormat; }
  // Overridden where the text format lives elsewhere (younger lists).
  virtual bool IsTextFormatUnicode() { return TextFormat == kTextFormatUnicode; }
  uint32_t LCID() const { return lcid_; }
  void SetLCID(uint32_t lcid) { lcid_ = lcid; }
  // The list's column table (runtime/list_columns.h).
  const TColumnTable& Columns() const { return *columns_; }
  // Gives the list its column table and its standard headings.
  void SetColumns(const TColumnTable& table);
  TGridHeaderList& GridHeadings() { return headings_; }
  void SetGridHeadings(const TGridHeaderList& h) { headings_ = h; }
  void ClearGridHeadings() { headings_.Clear(); }

  // Who the list is, as its identity gave it.
  TCorvantisList ListType() const { return list_type_; }
  TGrid_alternatives GridKind() const { return grid_kind_; }
  int32_t Signature() const { return signature_; }
  // The grid kind follows the view the list is drawn in (a list shows in
  // more than one grid).
  void SetGridKind(TGrid_alternatives kind) { grid_kind_ = kind; }

  TCVBaseHolder* Patrao = nullptr;
  TListModifications_Set ListModifications = 0;
  TSortSettingsRec SortSettings{};
  TSortSettingsRec LastSortSettings{};
  TSortSettingsRec SavedDefaultSortSettings{};
  bool ListSavedFlag = false;
  bool HeadingsInCapitals = false;
  bool TrackWholeListSort = true;
  bool WholeListSortedAscending = false;
  int32_t SortColumn = 0;
  TStoredListInfoHolder StoredListInfo;
  int32_t ReadingEntry = -1;
  int32_t SavingEntry = -1;
  uint8_t ListBusy = 0;
  void SetListBusy(uint8_t state) { ListBusy = state; }
  // Set by lists that keep a frequency order beside their rows, while it holds.
  bool FrequencyOrderAvailable = false;
  // Event that answers the centre of the host's main form.
  std::function<void(int32_t& x, int32_t& y)> OnGetFormCentre;
  // Counters of lemma and stop passes.
  int32_t LemmatisedCount = 0;
  int32_t StopListTypes = 0;
  int64_t StopListTokens = 0;
  int32_t StopListWordLengths[51] = {};
  // Lowest and highest frequency seen while rows were loaded.
  int32_t LowestFreqSeen = 0x7fffffff;
  int32_t HighestFreqSeen = 0;
  std::u16string LastShortMessage;

 protected:
  // The order of two rows on the column of a sort kind, from the column
  // table (true_col tells apart the columns that share a kind). Empty: the
  // main words. Set1Sort binds it to the level it sets. Lists override it
  // only for sort kinds that no column stands for, or to pick the table of
  // the grid kind they show.
  virtual TRowOrder ColumnOrder(int32_t sort_kind, int32_t true_col);
  // Byte keys from the column table that stand for ColumnOrder of a kind and
  // column while a sort runs (asked as the sort begins, with the settings it
  // runs on); empty: none, the order compares the rows.
  TRowSortKey ColumnSortKey(int32_t sort_kind, int32_t true_col);
  // Binds a level to ColumnOrder of its kind and column.
  void BindLevelOrder(int32_t level);
  // Set by a caller that has just put the rows in the order the next sort
  // asks for (two lists in that order merged): the next sort leaves them as
  // they are without comparing them. Every sort clears it.
  bool NextSortFindsRowsInOrder = false;
  bool sorts_end_at_stop_ = true;
  TCVFileFormat TextFormat = 0;
  // Hands a joined row to its head, which owns it from then on (a row joined
  // to none is freed).
  static void GiveToItsHead(TCVRowPtr row);
  // Least number of bytes one row's stream takes, for checking stored counts
  // before reading; lists whose rows always store something say how much.
  virtual int64_t MinRowStreamBytes() const { return 0; }
  // Makes the row, and every row joined under it, a row of this list (its
  // list and holder), as a row that moves here from another list must be.
  void TakeRow(TCVBaseListObject* row);
  // Gives the list another type, for a list turned into another kind of list.
  void Retype(TCorvantisList list_type) { list_type_ = list_type; }

 private:
  friend class TCVBaseListObject;
  TCorvantisList list_type_ = 0;
  TGrid_alternatives grid_kind_ = 0;
  int32_t signature_ = 0;
  std::vector<TCVRowPtr> items_;
  TCVBaseListObjectClass entries_class_;
  TRowOrder level_order_[3];
  // The sort kind and column each level's order was bound for.
  int32_t bound_kind_[3] = {-1, -1, -1};
  int32_t bound_col_[3] = {-1, -1, -1};
  std::map<int32_t, int8_t> column_sort_state_;
  std::vector<int32_t> undo_rows_;
  bool compare_prefix_ = true;
  bool compare_suffix_ = true;
  int32_t undo_kind_ = 0;
  int32_t version_ = 0;
  uint32_t lcid_ = 0x0409;
  TGridHeaderList headings_;
  const TColumnTable* columns_ = &PlainColumns();
};

// ---------------------------------------------------------------------------
class TCVSister : public TCVBaseDataClass {
 public:
  using TCVBaseDataClass::TCVBaseDataClass;

  // ---- what a list may override ----
  // Text format: every list says where its own comes from.
  virtual TCVFileFormat GetTextFormat() = 0;

  // Finding words. Find_Word answers the row whose main word is w
  // (whatever its affixes), or a negative number.
  virtual int32_t Find_Word(const std::u16string& w);
  virtual int32_t Find_Word(const std::u16string& w, const std::u16string& prefix,
                            const std::u16string& suffix);
  virtual int32_t Find_Word(const std::u16string& w, bool case_sensitively);
  virtual int CompareWordsReverse(const TCVBaseListObject& a, const TCVBaseListObject& b);

  // Merging: MergeWith appends Another's rows (taken over; Another is left
  // empty).
  virtual bool MergeWith(TCVSister* Another);

  // Settings text.
  virtual std::vector<std::u16string> DetailsOfCurrentSettings();

  // ---- the same for every list ----
  bool IsTextFormatUnicode() override { return GetTextFormat() == kTextFormatUnicode; }
  void SetUnicode(bool unicode);
  void ConvertEntriesToUnicode(uint32_t cp);
  // Whether Another may be merged into this list.
  bool DonePreMergeChecks(TCVSister* Another);
  int32_t AddABlankEntryWithMainWord(const std::u16string& w);

  // Find_PosWord tests row `row` only: whether its main word (or what the
  // list's position comparison compares) holds w as asked (at_start: w
  // begins the word; at_end: w ends it; is_number: a leading "#" in w stands
  // for a number, a run of digits with "," or "." inside). Answers row, or -1.
  int32_t Find_PosWord(const std::u16string& w, bool case_sensitively, bool at_start, bool at_end,
                       bool is_number, int32_t row);
  // Finding with an explicit case flag, through the finders.
  int32_t Find_WordStr(const std::u16string& w, bool case_sensitive);
  int32_t Find_WordStr(const std::u16string& w, const std::u16string& prefix, const std::u16string& suffix,
                       bool case_sensitive);
  int32_t Find_PosWordStr(const std::u16string& w, bool case_sensitive, bool at_start, bool at_end,
                          bool is_number, int32_t row) {
    return Find_PosWord(w, case_sensitive, at_start, at_end, is_number, row);
  }
  bool SearchCaseSensitive() const { return search_case_sensitive_; }

  // What the finders compare. A list that finds by something other than its
  // rows' main words (file names, concordance lines) binds its own; with none
  // bound the main word is compared. The word comparison answers 0 for equal.
  using TFindCompare = std::function<int(TCVBaseListObject* row, const std::u16string& w)>;
  using TFindPosCompare =
      std::function<bool(TCVBaseListObject* row, const std::u16string& w, bool case_sensitively,
                         bool at_start, bool at_end, bool is_number)>;
  void SetSearchComparison(TFindCompare compare) { find_compare_ = std::move(compare); }
  void SetPosComparison(TFindPosCompare compare) { find_pos_compare_ = std::move(compare); }

  // While a finder index is open, exact finds look rows up by the collation
  // key of their word (a hash) instead of walking the list; the row found is
  // the one the walk finds (only while no search comparison is bound). Open
  // it only while no row changes its words or place. Making it takes long
  // for many rows: a stop asked for in a compute run ends it (unless the
  // list's sorts go to their end), and it answers false with no index open.
  bool OpenFinderIndex();
  void CloseFinderIndex();
  bool FinderIndexOpen() const { return index_open_; }

 protected:
  bool search_case_sensitive_ = false;

 private:
  int32_t FindRow(const std::u16string& w, const std::u16string* prefix, const std::u16string* suffix);
  TFindCompare find_compare_;
  TFindPosCompare find_pos_compare_;
  bool index_open_ = false;
  // An open-addressing table of the case-blind collation keys of the rows'
  // words: each slot the first row of its key (-1 empty); each row's key in
  // one block of bytes, its hash, and the next row of the same key (-1 after
  // the last).
  int32_t FinderSlotOf(std::string_view key, uint64_t hash) const;
  std::vector<int32_t> finder_slots_;
  std::string finder_keys_;
  std::vector<size_t> finder_key_start_;
  std::vector<uint64_t> finder_hash_;
  std::vector<int32_t> finder_next_;
};

// Opens a list's finder index for a scope and closes it after, unless it was
// open already.
class TFinderIndexScope {
 public:
  explicit TFinderIndexScope(TCVSister& list) : list_(list), opened_(!list.FinderIndexOpen()) {
    if (opened_) opened_ = list_.OpenFinderIndex();
  }
  ~TFinderIndexScope() {
    if (opened_) list_.CloseFinderIndex();
  }
  TFinderIndexScope(const TFinderIndexScope&) = delete;
  TFinderIndexScope& operator=(const TFinderIndexScope&) = delete;

 private:
  TCVSister& list_;
  bool opened_;
};

// ---------------------------------------------------------------------------
// Features only some lists have. A list opts in by deriving from the
// interface; a caller asks dynamic_cast<rt::TTimelineSource*>(list) and, when
// the list has no such feature, answers as stated at each interface.

// A list whose rows feed a timeline: the concordance, the key-word database,
// the file and statistics lists. Without it a list offers every row that is
// not deleted (RowNotDeleted), with no date, data number, word count or word
// (0, 0, 0, empty).
class TTimelineSource {
 public:
  virtual ~TTimelineSource();
  virtual bool OKtoAddTimelineEntry(int32_t index) = 0;
  virtual double TextualDateAndTime(int32_t index) = 0;
  // Which timeline row (search word) the row's hit goes to.
  virtual int32_t TimelineDataNumber(int32_t index) = 0;
  virtual int32_t TimelineWordCount(int32_t index) = 0;
  virtual std::u16string TimelineSearchword(int32_t index) = 0;
};

// A timeline list. Without it a list has no settings, no focussed segment
// and no date headers (empty, nothing, empty).
class TTimelineData {
 public:
  virtual ~TTimelineData();
  // The timeline settings as stored.
  virtual std::vector<uint8_t> GetTimelineSettings() = 0;
  // Sorts on the hits of one period.
  virtual void SetTimelineFocussedSegment(int32_t segment) = 0;
  // One heading per period.
  virtual std::vector<std::u16string> TimeLineDataDateHeaders() = 0;
};

// A list of text files with a status each: the concordance's file list and
// the statistics list. Without it a list has no file status (0), changes
// no file name (0) and finds no file (0).
class TFileStatusData {
 public:
  virtual ~TFileStatusData();
  virtual int32_t GetAFileStatus(int32_t row) = 0;
  virtual void SetAFileStatus(int32_t row, int32_t status) = 0;
  // Replaces search by replace in the file names (only in their folders
  // when within_path_only); answers the rows changed.
  virtual int32_t DoAFilenameSearchAndReplace(const std::u16string& search, const std::u16string& replace,
                                              bool within_path_only) = 0;
  // Checks that each row's file is still there and marks the row so;
  // answers the files found.
  virtual int32_t FilesStillExisting(bool checkUNC_files) = 0;
};

// A list that can feed a word cloud, one datum at a time from a cursor.
// Without it a list gives each row's main word, frequency and 1-based
// number (RowCloudDatum) and needs no sorting.
class TWordCloudData {
 public:
  virtual ~TWordCloudData();
  // Whether the data must be sorted on their values before the cloud shows.
  virtual bool CloudDataNeedsSorting() = 0;
  // The datum at the cursor, which moves on; an empty word past the rows.
  virtual TCloudDatum GetNextCloudDatum() = 0;
  void RestartCloud() { cloud_cursor_ = 0; }

 protected:
  int32_t cloud_cursor_ = 0;
};

// The reasons list readers share: more stored rows than the bytes left could
// hold, and a row (counted from 1) that would not read.
Status StoredRowsExceedStream(int64_t rows);
Status RowCutShort(int64_t row);
// A failed status of a part (a list inside a list, a part of a file): the
// same code with "<part>: <its message>"; OK stays OK.
Status InPart(const Status& st, std::string_view part);

// Whether row index is there and not deleted.
bool RowNotDeleted(const TCVBaseDataClass& list, int32_t index);
// A row's main word, frequency and 1-based number; empty out of range.
TCloudDatum RowCloudDatum(const TCVBaseDataClass& list, int32_t index);

// Whether word holds pattern as the position finder asks (see Find_PosWord).
bool WordHoldsAtPosition(const std::u16string& word, const std::u16string& pattern, bool case_sensitively,
                         bool at_start, bool at_end, bool is_number, uint32_t lcid);

// Splits a word into leading tags, the word and trailing tags ("<b>go</b>"
// gives "<b>", "go", "</b>").
void PalavraFromString(const std::u16string& s, std::u16string& prefix, std::u16string& word,
                       std::u16string& suffix);

}  // namespace rt
CV_RT_END
