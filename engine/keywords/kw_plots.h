// The key-word plot: where each key word of a single-text key-word list
// occurs in its source text. The keywords holder concordances its key words
// in that text (ComputePlots), lets the concordance build its plot, and turns
// each plot row into a TKWPlotEntry; the overall row gathers every mark.
//
// Grid: row 0 is always the overall row, grid row r is stored row r - 1.
// Columns: 0 row number, 1 key word, 2 dispersion, 3 keyness (or BIC),
// 4 link tokens, 5 hits, 6 the plot, 7 and up set columns.
//
// Row stream: the first 60 bytes of TKWPlot_entry_rec as they stand, the word
// (runtime string form, UTF-16 when the list's text format is 4), then the
// mark list's stream. Lists before version 15 hold 20 bytes in place of the
// 60: keyness, dispersion, link tokens, words, hits (8 segments).
// List stream: the result-list stream, then from version 16 the overall row,
// then from version 17 the holder's 60-byte plot settings. Lists read from
// versions below 22 have row numbers that the links cannot trust: from 16 to
// 21 the rows are renumbered 1, 2, ... in stored order; at 15 and below they
// keep what was read.
//
// A link names a plot row by its number (wd_entry_number; a row numbered 0
// goes by its place from 1), never by where the row stands: a read or a
// sort reorders the rows, and the links must still name the words they
// were counted with.
//
// A merged list holds the plots of several texts, each row's positions
// counting the words of its own text: the row keeps which text in the first
// four of the record's spare bytes (text_number; zero in a list of one text,
// as older files hold it), and links pair rows of one text only. A list is
// saved with its texts numbered without gaps; a read refuses a text number
// below 0 or past the number of rows (lists before version 22 held spare
// bytes there, read as 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/concordance/plot_list_base.h"
#include "platform/stream.h"

namespace cv {

class TKeyWordList;

constexpr int32_t kKWPlotStreamVersion = 22;
constexpr int32_t kKWPlotColumn = 6;
// Numeric cell values that are never shown.
constexpr float kKWPlotNoSuchColumn = -999999.0f;
constexpr float kKWPlotNotApplicable = -999998.0f;

#pragma pack(push, 1)
// The stored part of one key-word plot row.
struct TKWPlotStoredRec {
  float plot_keyness;  // keyness, or BIC when the settings ask for it
  float dispersion;
  int32_t divisions;
  int32_t link_tokens;
  int32_t words_in_file;
  int32_t hits;
  uint8_t IsOverallEntryRec;
  uint8_t spareB2, spareB3, spareB4;
  int32_t wd_entry_number;  // 1-based row number; 0 in old lists
  // Which text of a merged list the row's positions count words of: rows
  // of one number share a text; 0 in a list of one text (taken as 1).
  int32_t text_number;
  uint8_t spare[24];
};
// The 20-byte row of lists before version 15.
struct TKWPlotOldRec {
  float plot_keyness;
  float dispersion;
  int32_t link_tokens;
  int32_t words_in_file;
  int32_t hits;
};
#pragma pack(pop)
static_assert(sizeof(TKWPlotStoredRec) == 60);
static_assert(offsetof(TKWPlotStoredRec, dispersion) == 4);
static_assert(offsetof(TKWPlotStoredRec, divisions) == 8);
static_assert(offsetof(TKWPlotStoredRec, link_tokens) == 12);
static_assert(offsetof(TKWPlotStoredRec, words_in_file) == 16);
static_assert(offsetof(TKWPlotStoredRec, hits) == 20);
static_assert(offsetof(TKWPlotStoredRec, IsOverallEntryRec) == 24);
static_assert(offsetof(TKWPlotStoredRec, wd_entry_number) == 28);
static_assert(offsetof(TKWPlotStoredRec, text_number) == 32);
static_assert(offsetof(TKWPlotStoredRec, spare) == 36);
static_assert(sizeof(TKWPlotOldRec) == 20);
static_assert(offsetof(TKWPlotOldRec, hits) == 16);

struct TKWPlot_entry_rec : TKWPlotStoredRec {
  TKWPlot_entry_rec() : TKWPlotStoredRec{} {}
  std::u16string w;
  std::shared_ptr<TGeneralPlotDataList> plot_positions;
};

class TKWPlotEntry : public TConcOrKWPlotEntry {
 public:
  TKWPlotEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  // Takes d over (word and marks).
  TKWPlotEntry(rt::TCVBaseDataClass* AParent, TKWPlot_entry_rec d, bool IsOverall);

  void ZeroTheDataRec() override;
  void ConvertEntryToUnicode(uint32_t cp) override;
  std::u16string MainWordOnly() const override { return data.w; }
  std::u16string GetAWordAsString(int32_t row, int32_t col) override;
  void SetAWordAsString(int32_t col, const std::u16string& value);
  void SetMainWord(const std::u16string& word) override { data.w = word; }
  int32_t MainWordFrequency() const override { return data.hits; }
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;
  int32_t MainWordLength() const override { return static_cast<int32_t>(data.w.size()); }
  TGeneralPlotDataList* GetPlotPositions() override { return data.plot_positions.get(); }
  // Empties the word and the marks.
  void ClearData();

  TKWPlot_entry_rec data;
};

class TKWPlotList : public TCVPlottingList {
 public:
  TKWPlotList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList, rt::TListSignature signature);

  TKWPlotEntry* Row(int32_t i) const;
  TKWPlotEntry& Overall() { return *Overall_PlotEntry; }
  // Replaces the overall row (taking d over).
  void SetOverall(TKWPlot_entry_rec d);
  // Empties the rows and the overall marks.
  void ClearForComputing();

  TKWPlot_entry_rec PlotData(int32_t ARow);
  TGeneralPlotDataList* PlotPositionsOfRow(int32_t ARow) override;
  std::u16string PlotWordOfRow(int32_t a) const;
  // The number links name stored row a by: its wd_entry_number, or its
  // place from 1 when it has none (0 outside the rows).
  int32_t EntryNumberOfRow(int32_t a) const;
  // The first stored row that links name by `number`, or -1.
  int32_t RowOfEntryNumber(int32_t number) const;
  // The word of that row; empty when no row has the number.
  std::u16string PlotWordOfEntryNumber(int32_t number) const;
  // A number past every stored row's: the numbers of another list merged
  // in start after it.
  int32_t EntryNumbersEnd() const;
  // Every stored row's number (as links name it) raised by `by` (the
  // caller keeps the numbers within int32: EntryNumbersEnd() + by).
  void ShiftEntryNumbers(int32_t by);
  // The text stored row a's positions are in (1 for a row of a list of one
  // text; 0 outside the rows). Rows of different texts are never linked.
  int32_t TextOfRow(int32_t a) const;
  // The highest text of the stored rows (0 without rows): the texts of
  // another list merged in are numbered after it.
  int32_t TextNumbersEnd() const;
  // Every stored row's text raised by `by` (the caller keeps the numbers
  // within int32: TextNumbersEnd() + by).
  void ShiftTextNumbers(int32_t by);
  // Numbers the texts of the rows 1, 2, ... in their order, without gaps;
  // rows of one text share a number still, and a list of one text keeps 0.
  void CompactTextNumbers();
  // Whether every row's stored text is from 0 to the number of rows, as a
  // list whose texts are numbered without gaps holds them.
  bool TextNumbersInRange() const;
  TPlotGridCell PlotCell(int32_t ARow);

  int32_t OverallCount(rt::TGrid_alternatives) override { return 1; }
  int32_t Converted_Freq_Overall(int32_t i, rt::TGrid_alternatives) override { return i - 1; }
  int32_t GetEntryWhoseMainWordIs(const std::u16string& wd) override;
  int32_t Find_Word(const std::u16string& w) override;
  using TCVPlottingList::Find_Word;
  rt::TCloudDatum GetNextCloudDatum() override;
  // The list's columns: caption, kind, sort and cell of each; the columns
  // past them are set columns. Every column sorts on sort kind 0, by its own
  // order when it has one, else by the words.
  static const rt::TColumnTable& StandardColumns();
  // Grid row 0 is the overall row; numbers that stand for no value are not
  // shown, and percentages take the store's colours.
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  rt::TDrawGridDataRec GetTopRowDataRec(int32_t col) override;
  std::vector<std::u16string> SearchWordsAsStringlist() override;
  void SetSelectedSortDataTo(const std::u16string& aname);
  int32_t SelectedRow() const { return selected_row_; }
  // The base cloud column (2 dispersion, scaled by 100).
  int32_t cloud_column = 2;

  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  void SetSortSettingsToDefault(bool clearing) override;
  void SetSortAlphAscending() override;

  rt::Status SaveToStream(platform::Stream& s) override;
  rt::Status ReadFromStream(platform::Stream& s) override;

  int32_t spare_words_in_the_file = 0;
  bool reliable_Kwlink_numbers = false;

 protected:
  int64_t MinRowStreamBytes() const override { return 20 + 4 + 4; }

 private:
  double ColumnValue(TKWPlotEntry* row, int32_t col) const;
  std::unique_ptr<TKWPlotEntry> Overall_PlotEntry;
  int32_t selected_row_ = -1;
  // Row of each number, made again whenever a look-up finds it stale.
  mutable std::unordered_map<int32_t, int32_t> row_of_number_;
};

}  // namespace cv
