/*
 * Holds key-word plot rows and the list that owns them, and answers grid cells, sort values, cloud
 * data and stream reads and writes from their records. Each row pairs a record of counts and
 * measures with a shared list of plot positions. The list also keeps a separate overall row shown
 * as grid row 0, so grid row r is stored row r - 1 wherever grid rows are taken. Entry numbers and
 * text numbers are read with defaults (position + 1, and 1) when stored as 0. A save compacts text
 * numbers, then writes the base rows, the overall row and the plot settings, and a read takes them
 * back in that order.
 */
#include "engine/keywords/kw_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/stoppable_sort.h"
#include "runtime/string_stream.h"
#include "settings_store/colours.h"

namespace cv {

namespace {

// Three-way compare giving -1, 0 or 1; a NaN on either side fails both tests and so compares as
// equal.
int CompareValues(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Used where a row's positions list is sized from a record: rows read from a stream and the list's
// own overall row.
std::shared_ptr<TGeneralPlotDataList> NewMarks(int32_t words, int32_t divisions) {
  return std::make_shared<TGeneralPlotDataList>(words, divisions);
}

}  // namespace

// ---- rows ----
TKWPlotEntry::TKWPlotEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : TConcOrKWPlotEntry(list, holder) {}

// The holder comes from the parent, or is null with no parent; the overall flag is kept in the
// record as 1 or 0.
TKWPlotEntry::TKWPlotEntry(rt::TCVBaseDataClass* AParent, TKWPlot_entry_rec d, bool IsOverall)
    : TConcOrKWPlotEntry(AParent, AParent ? AParent->Patrao : nullptr), data(std::move(d)) {
  data.IsOverallEntryRec = IsOverall ? 1 : 0;
}

// Replacing the record with a default one also drops this row's share of its positions list.
void TKWPlotEntry::ZeroTheDataRec() {
  TConcOrKWPlotEntry::ZeroTheDataRec();
  data = TKWPlot_entry_rec();
}

// Unlike ZeroTheDataRec this keeps the counts and the positions list object, emptying only the
// word and the list's contents.
void TKWPlotEntry::ClearData() {
  data.w.clear();
  if (data.plot_positions) data.plot_positions->Clear();
}

void TKWPlotEntry::ConvertEntryToUnicode(uint32_t cp) {
  // An 8-bit word held one byte per unit: read those bytes in code page cp.
  std::string bytes;
  for (char16_t c : data.w) {
    // Any unit above 0xFF leaves the word as it is; otherwise the low byte of each unit is
    // collected and the whole run is decoded in cp.
    if (c > 0xFF) return;  // already wide
    bytes.push_back(static_cast<char>(c));
  }
  data.w = platform::DecodeText(bytes, cp);
}

std::u16string TKWPlotEntry::GetAWordAsString(int32_t, int32_t col) {
  // Only column 1 holds text; the row argument is ignored and other columns give an empty string.
  return col == 1 ? data.w : std::u16string();
}

void TKWPlotEntry::SetAWordAsString(int32_t col, const std::u16string& value) {
  if (col != 1) return;
  // A row with no list is treated as Unicode.
  const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
  // An 8-bit list keeps only what its code page can hold.
  data.w =
      unicode ? value
              : platform::DecodeText(platform::EncodeText(value, rt::SystemCodePage()), rt::SystemCodePage());
}

bool TKWPlotEntry::SaveToStream(platform::Stream& s) {
  // Layout: the fixed stored part of the record as raw bytes, then the word in the list's text
  // format, then the positions; a row without positions writes an empty (0, 0) list so a read
  // always finds a positions block, and writing stops at the first failing step.
  return rt::ReadGuarded("TKWPlotEntry::SaveToStream", [&]() -> bool {
    const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
    TGeneralPlotDataList none(0, 0);
    const TGeneralPlotDataList& marks = data.plot_positions ? *data.plot_positions : none;
    return s.WriteExact(static_cast<const TKWPlotStoredRec*>(&data), sizeof(TKWPlotStoredRec)) &&
           rt::WriteAString(s, data.w, unicode) && marks.SaveToStream(s);
  });
}

bool TKWPlotEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWPlotEntry::ReadFromStream", [&]() -> bool {
    // A row not attached to a list reads as the current stream version and as Unicode.
    const int32_t v = list_ ? list_->GetVersionNumber() : kKWPlotStreamVersion;
    const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
    TKWPlot_entry_rec d;
    // Before version 15 the old record layout is read and its fields copied over; those files held
    // no division count, so 8 is taken.
    if (v < 15) {
      TKWPlotOldRec old{};
      if (!s.ReadExact(&old, sizeof old)) return false;
      d.plot_keyness = old.plot_keyness;
      d.dispersion = old.dispersion;
      d.link_tokens = old.link_tokens;
      d.words_in_file = old.words_in_file;
      d.hits = old.hits;
      d.divisions = 8;
    } else if (!s.ReadExact(static_cast<TKWPlotStoredRec*>(&d), sizeof(TKWPlotStoredRec))) {
      return false;
    }
    // The division count is checked before it sizes the positions list below.
    if (!rt::ReadAString(s, d.w, unicode) || !StoredRulerSegmentsSound(d.divisions)) return false;
    // The positions list is sized from the words_in_file and divisions just read, before its
    // contents are read into it.
    d.plot_positions = NewMarks(d.words_in_file, d.divisions);
    if (!d.plot_positions->ReadFromStream(s)) return false;
    // The record is built in a local and assigned only once every step succeeded, so a failed read
    // leaves the row's data unchanged.
    data = std::move(d);
    return true;
  });
}

// ---- list ----
TKWPlotList::TKWPlotList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList, rt::TListSignature signature)
    : TCVPlottingList(APatrao, AMainList, &rt::MakeRowOf<TKWPlotEntry>,
                      {rt::TGridKind{16}, rt::TListKind{11}, signature}) {
  SetColumns(StandardColumns());
  // Called from this class's constructor this resolves to this class's override, so the list
  // starts with its primary sort on the key-word column.
  SetSortSettingsToDefault(true);
  TKWPlot_entry_rec d;
  // The overall row's positions list is made with -1 words and the divisions in use for what is
  // taken.
  d.plot_positions = NewMarks(-1, RulerSegmentsInUse(Taken()));
  Overall_PlotEntry = std::make_unique<TKWPlotEntry>(this, std::move(d), true);
}

// The columns of a key-word plot, by grid row (row 0 the overall row): the
// word, dispersion, keyness, link tokens, hits and the plot, which sorts on
// the chosen plot measure. The text columns answer 1 as a number; a set
// column answers its set read as a number (1 on the overall row).
const rt::TColumnTable& TKWPlotList::StandardColumns() {
  using L = TKWPlotList;
  using R = TKWPlotEntry;
  // Builds a number cell that reads one float from the grid row's record through PlotData, with
  // value and shown the same.
  auto number = [](uint8_t kind, float (*get)(const TKWPlot_entry_rec&)) {
    return rt::NumberCell<L>([kind, get](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      n.kind = kind;
      n.value = n.shown = get(l.PlotData(row));
      return n;
    });
  };
  // The plot columns' values; the measures take a non-const row but only read it.
  const rt::TColumnOrder by_value = rt::RowOrder<L, R>([](const L& l, int32_t col, const R& a, const R& b) {
    // ColumnValue takes a non-const row, hence the casts; columns it does not know give 0 and
    // compare equal.
    return CompareValues(l.ColumnValue(const_cast<R*>(&a), col), l.ColumnValue(const_cast<R*>(&b), col));
  });
  // The number side of the text columns: always 1.
  const rt::TColumnNumber one = number(0, [](const TKWPlot_entry_rec&) { return 1.0f; });
  const rt::TColumnText word = rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.PlotData(row).w; });
  // A static local, so the table is built on the first call and reused; the cells take the list as
  // an argument and hold no list of their own.
  static const platform::Lasting<rt::TColumnTable> table(
      rt::TColumnTable{
          {u"N", rt::hkNumber, rt::kMainWordSort, nullptr, nullptr, rt::RowNumberCell()},
          {u"Key word", rt::hkText, rt::kMainWordSort,
           rt::RowOrder<L, R>(
               [](const L& l, const R& a, const R& b) { return l.CompareTexts(a.data.w, b.data.w); }),
           nullptr, one, word},
          {u"Dispersion", rt::hkNumber, rt::kMainWordSort, by_value, nullptr,
           number(1, [](const TKWPlot_entry_rec& d) { return d.dispersion; })},
          {u"Keyness", rt::hkNumber, rt::kMainWordSort, by_value, nullptr,
           number(1, [](const TKWPlot_entry_rec& d) { return d.plot_keyness; })},
          {u"Links", rt::hkNumber, rt::kMainWordSort, by_value, nullptr,
           number(0, [](const TKWPlot_entry_rec& d) { return static_cast<float>(d.link_tokens); })},
          {u"Hits", rt::hkNumber, rt::kMainWordSort, by_value, nullptr,
           number(0, [](const TKWPlot_entry_rec& d) { return static_cast<float>(d.hits); })},
          {u"Plot", rt::hkText, rt::kMainWordSort, by_value, nullptr, one, word},
      }
          .Beyond({u"", rt::hkSet, rt::kMainWordSort, nullptr, nullptr,
                   rt::NumberCell<L>([](L& l, int32_t row, int32_t) {
                     rt::TNumberDisplayAndSinglesRec n;
                     n.value = 1.0f;
                     // The overall row keeps 1; other rows read their category string (stored row
                     // = grid row - 1) with atof, so "12.5" gives 12.5 and a non-numeric string
                     // gives 0.
                     if (!l.PlotData(row).IsOverallEntryRec) {
                       const std::string t = platform::ToUtf8(l.GetACategoryString(row - 1));
                       n.value = static_cast<float>(std::atof(t.c_str()));
                     }
                     n.shown = n.value;
                     return n;
                   }),
                   rt::TextCell<L>([](L& l, int32_t row, int32_t) {
                     // Grid row 0, the overall row, has no category text.
                     return row > 0 ? l.GetACategoryString(row - 1) : std::u16string();
                   })}));
  return *table;
}

// Null when the item at i is not a plot entry.
TKWPlotEntry* TKWPlotList::Row(int32_t i) const { return dynamic_cast<TKWPlotEntry*>(Get(i)); }

void TKWPlotList::SetOverall(TKWPlot_entry_rec d) {
  // The new row is marked overall whatever d's own flag held.
  Overall_PlotEntry = std::make_unique<TKWPlotEntry>(this, std::move(d), true);
}

void TKWPlotList::ClearForComputing() {
  Clear();
  // The overall row object stays; only its word and positions are emptied.
  Overall_PlotEntry->ClearData();
}

// Returns the record by value; grid row 0 is the overall row, and a negative grid row or a missing
// stored row gives a default record.
TKWPlot_entry_rec TKWPlotList::PlotData(int32_t ARow) {
  if (ARow == 0) return Overall_PlotEntry->data;
  const TKWPlotEntry* r = ARow > 0 ? Row(ARow - 1) : nullptr;
  return r ? r->data : TKWPlot_entry_rec();
}

TGeneralPlotDataList* TKWPlotList::PlotPositionsOfRow(int32_t ARow) {
  // The upper bound counts the overall rows for the current grid kind as well as the stored rows.
  if (ARow < 0 || ARow >= OverallCount(GridKind()) + EntryCount()) return nullptr;
  if (ARow == 0) return Overall_PlotEntry->data.plot_positions.get();
  TKWPlotEntry* r = Row(ARow - 1);
  return r ? r->data.plot_positions.get() : nullptr;
}

std::u16string TKWPlotList::PlotWordOfRow(int32_t a) const {
  // Takes a stored row index, not a grid row.
  const TKWPlotEntry* r = a >= 0 && a < EntryCount() ? Row(a) : nullptr;
  return r ? r->data.w : std::u16string();
}

int32_t TKWPlotList::EntryNumberOfRow(int32_t a) const {
  const TKWPlotEntry* r = a >= 0 && a < EntryCount() ? Row(a) : nullptr;
  if (!r) return 0;
  // A stored number of 0 falls back to position + 1: row 4 with 0 answers 5. An index out of range
  // answers 0.
  return r->data.wd_entry_number != 0 ? r->data.wd_entry_number : a + 1;
}

int32_t TKWPlotList::RowOfEntryNumber(int32_t number) const {
  if (number <= 0) return -1;
  // Rows in the order they were numbered: the row at the number's place.
  if (EntryNumberOfRow(number - 1) == number) return number - 1;
  auto found = [&]() -> int32_t {
    auto it = row_of_number_.find(number);
    // A cached row is used only after checking it still carries the number, since rows can move
    // after the cache was filled.
    return it != row_of_number_.end() && EntryNumberOfRow(it->second) == number ? it->second : -1;
  };
  if (const int32_t a = found(); a >= 0) return a;
  row_of_number_.clear();
  // The cache is rebuilt in full on a miss; emplace keeps the first row when two rows share a
  // number, and a number no row has gives -1.
  for (int32_t a = 0; a < EntryCount(); ++a) row_of_number_.emplace(EntryNumberOfRow(a), a);
  return found();
}

std::u16string TKWPlotList::PlotWordOfEntryNumber(int32_t number) const {
  return PlotWordOfRow(RowOfEntryNumber(number));
}

int32_t TKWPlotList::EntryNumbersEnd() const {
  int32_t end = EntryCount();
  // Never below the row count, even when every stored number is smaller.
  for (int32_t a = 0; a < EntryCount(); ++a) end = std::max(end, EntryNumberOfRow(a));
  return end;
}

void TKWPlotList::ShiftEntryNumbers(int32_t by) {
  for (int32_t a = 0; a < EntryCount(); ++a)
    if (TKWPlotEntry* r = Row(a)) r->data.wd_entry_number = EntryNumberOfRow(a) + by;
}

int32_t TKWPlotList::TextOfRow(int32_t a) const {
  const TKWPlotEntry* r = a >= 0 && a < EntryCount() ? Row(a) : nullptr;
  if (!r) return 0;
  // A stored 0 reads as text 1; an index out of range gives 0.
  return r->data.text_number != 0 ? r->data.text_number : 1;
}

int32_t TKWPlotList::TextNumbersEnd() const {
  int32_t end = 0;
  // 0 when the list has no rows.
  for (int32_t a = 0; a < EntryCount(); ++a) end = std::max(end, TextOfRow(a));
  return end;
}

void TKWPlotList::ShiftTextNumbers(int32_t by) {
  for (int32_t a = 0; a < EntryCount(); ++a)
    if (TKWPlotEntry* r = Row(a)) r->data.text_number = TextOfRow(a) + by;
}

void TKWPlotList::CompactTextNumbers() {
  std::vector<int32_t> texts;
  texts.reserve(static_cast<size_t>(EntryCount()));
  for (int32_t a = 0; a < EntryCount(); ++a) texts.push_back(TextOfRow(a));
  // A save's step: the sort yields to the host and is never left half done.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  rt::StoppableStableSort(texts.begin(), texts.end(), std::less<int32_t>(), pace);
  // unique needs the sorted run; what remains is each distinct text number once, ascending.
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  for (int32_t a = 0; a < EntryCount(); ++a) {
    // Each row's text becomes its rank among the distinct numbers: texts 1, 4, 4, 9 become 1, 2,
    // 2, 3.
    const int32_t rank =
        static_cast<int32_t>(std::lower_bound(texts.begin(), texts.end(), TextOfRow(a)) - texts.begin()) + 1;
    // A row is written only when its rank differs, so a stored 0 that reads as 1 and ranks 1 stays
    // 0.
    if (TKWPlotEntry* r = Row(a); r && rank != TextOfRow(a)) r->data.text_number = rank;
  }
}

bool TKWPlotList::TextNumbersInRange() const {
  for (int32_t a = 0; a < EntryCount(); ++a)
    if (const TKWPlotEntry* r = Row(a); r && (r->data.text_number < 0 || r->data.text_number > EntryCount()))
      return false;
  return true;
}

TPlotGridCell TKWPlotList::PlotCell(int32_t ARow) {
  TPlotGridCell cell;
  const TKWPlot_entry_rec d = PlotData(ARow);
  cell.is_overall = d.IsOverallEntryRec != 0;
  cell.label = d.w;
  if (d.plot_positions) FillGridDataWithPlotPositions(cell, *d.plot_positions);
  cell.cell_kind = 2;
  // The scale and all three word counts come from this one row's words_in_file; the period choices
  // are copied from the list's sort settings.
  cell.scale = d.words_in_file;
  cell.divisions = d.divisions;
  cell.periods_sort_active = plot_data_sort.periods_sort_active != 0;
  std::memcpy(cell.periods_chosen, plot_data_sort.periods_chosen, sizeof cell.periods_chosen);
  cell.words_in_largest_file = d.words_in_file;
  cell.words_in_all_relevant_files = d.words_in_file;
  return cell;
}

int32_t TKWPlotList::GetEntryWhoseMainWordIs(const std::u16string& wd) {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TKWPlotEntry* r = Row(i); r && r->data.w == wd) return i;
  return TCVPlottingList::GetEntryWhoseMainWordIs(wd);
}

int32_t TKWPlotList::Find_Word(const std::u16string& w) {
  // Installed on each call for the base search; rows that are not plot entries answer 1 and never
  // match.
  SetSearchComparison([this](rt::TCVBaseListObject* row, const std::u16string& word) {
    auto* r = dynamic_cast<TKWPlotEntry*>(row);
    return r ? rt::CompareListWords(r->data.w, word, LCID(), SearchCaseSensitive()) : 1;
  });
  return TCVPlottingList::Find_Word(w);
}

rt::TCloudDatum TKWPlotList::GetNextCloudDatum() {
  rt::TCloudDatum d;
  // The cursor advances even past the last row, and each such call returns a default datum.
  const int32_t i = cloud_cursor_++;
  TKWPlotEntry* r = i >= 0 && i < EntryCount() ? Row(i) : nullptr;
  if (!r) return d;
  d.word = r->data.w;
  d.index = i + 1;
  const float v = NumericalData(cloud_column, i + 1).value;
  // Column 2 (dispersion) is scaled by 100 before rounding: 0.437 gives 44; other columns are just
  // rounded.
  d.frequency = static_cast<int32_t>(std::lround(cloud_column == 2 ? v * 100.0f : v));
  return d;
}

rt::TDrawGridDataRec TKWPlotList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                  rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec;
  rec.col = ACurrentCol;
  rec.row = ARow;
  // Sets the list's grid kind as a side effect of drawing.
  SetGridKind(aGridKind);
  // Grid rows run from 0 (overall) to EntryCount(); anything else is flagged not to be drawn.
  if (ARow < 0 || ARow >= EntryCount() + 1) {
    rec.dont_draw = true;
    return rec;
  }
  // A column with a text cell answers text only and skips the number path.
  if (const rt::TListColumn* c = Columns().At(ACurrentCol); c && c->text) {
    rec.text = c->text(*this, ARow, ACurrentCol);
    return rec;
  }
  rec.number = NumericalData(ACurrentCol, ARow);
  // A value that stands for "no such column" or "does not apply" is not
  // shown; a percentage takes the store's colour of its rounded value.
  if (rec.number.shown == kKWPlotNoSuchColumn || rec.number.shown == kKWPlotNotApplicable) {
    rec.number = rt::TNumberDisplayAndSinglesRec{};
  } else {
    rec.is_numeric = true;
    // Only kind-2 numbers are coloured, by the shown value rounded to the nearest whole: 37.6
    // takes the colour of 38.
    if (rec.number.kind == 2 && ColoursPercentages())
      rec.colour =
          static_cast<uint32_t>(PercentageColour(static_cast<uint32_t>(std::lround(rec.number.shown))));
  }
  return rec;
}

rt::TDrawGridDataRec TKWPlotList::GetTopRowDataRec(int32_t col) {
  rt::TDrawGridDataRec rec = TCVPlottingList::GetTopRowDataRec(col);
  // The plot column's top cell carries the overall row's division count as its value.
  if (col == kKWPlotColumn) rec.number.value = static_cast<float>(Overall_PlotEntry->data.divisions);
  return rec;
}

std::vector<std::u16string> TKWPlotList::SearchWordsAsStringlist() {
  // The base words come first, then each row's word in row order.
  std::vector<std::u16string> out = TCVPlottingList::SearchWordsAsStringlist();
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TKWPlotEntry* r = Row(i)) out.push_back(r->data.w);
  return out;
}

void TKWPlotList::SetSelectedSortDataTo(const std::u16string& aname) {
  // Stays -1 when no row's word matches; the first matching row is kept.
  selected_row_ = -1;
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TKWPlotEntry* r = Row(i); r && r->data.w == aname) {
      selected_row_ = i;
      return;
    }
}

// ---- sorting ----
double TKWPlotList::ColumnValue(TKWPlotEntry* row, int32_t col) const {
  const auto& d = row->data;
  switch (col) {
    case 2:
      return d.dispersion;
    case 3:
      return d.plot_keyness;
    case 4:
      return d.link_tokens;
    case 5:
      return d.hits;
    case kKWPlotColumn:
      switch (plot_data_sort.plot_sort_measure) {
        case 0:
          // Measure 0 is the share of hits in the chosen periods; 1 burstiness with the list's gap
          // and member minimums; 2 first position; any other value last position.
          return row->RulerSegmentsHitsPercent(plot_data_sort.periods_chosen);
        case 1:
          return row->Burstiness(plot_data_sort.min_burst_gap_percent, plot_data_sort.min_burst_members);
        case 2:
          return row->PrimeiraPosition();
        default:
          return row->UltimaPosition();
      }
    default:
      return 0.0;
  }
}

bool TKWPlotList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  // A base refusal returns false and leaves the periods flag as it was.
  if (!TCVPlottingList::Set1Sort(level, ColumnPressed, Toggle)) return false;
  if (level == 0) plot_data_sort.periods_sort_active = 0;
  if (ColumnPressed == kKWPlotColumn)
    plot_data_sort.periods_sort_active = plot_data_sort.plot_sort_measure == 0;
  return true;
}

void TKWPlotList::SetSortSettingsToDefault(bool clearing) {
  TCVPlottingList::SetSortSettingsToDefault(clearing);
  // After the base defaults the primary sort is on column 1, the key word, with toggle 0.
  Set1Sort(0, 1, 0);
}

void TKWPlotList::SetSortAlphAscending() {
  SetSortSettingsToDefault(false);
  Set1Sort(0, 1, 0);
  ToggleMainSortAscendsUntilAscending();
  // Sorts rows 0 to EntryCount() - 1 on column 1; with one row or none there is nothing to sort.
  if (EntryCount() > 1) DoASort(1, 0, EntryCount() - 1);
}

// ---- streams ----
rt::Status TKWPlotList::SaveToStream(platform::Stream& s) {
  // The version is raised to at least the current stream version and never lowered.
  SetVersionNumber(std::max(GetVersionNumber(), kKWPlotStreamVersion));
  // Texts whose rows were all taken out leave no gaps in the numbers the
  // file holds: a read refuses a text numbered past the rows.
  CompactTextNumbers();
  if (rt::Status st = TCVPlottingList::SaveToStream(s); !st.ok()) return st;
  if (!Overall_PlotEntry->SaveToStream(s)) return rt::Status::IOError("writing the overall plot row failed");
  if (!SavePlotSettingsToStream(s)) return rt::Status::IOError("writing the plot settings failed");
  return rt::Status::OK();
}

rt::Status TKWPlotList::ReadFromStream(platform::Stream& s) {
  if (rt::Status st = TCVPlottingList::ReadFromStream(s); !st.ok()) return st;
  const int32_t v = GetVersionNumber();
  // Before version 22 the text's bytes were spare; from it on a text
  // numbered below 0 or past the rows would pair rows of two texts as one
  // in the links (or in a merge, that shifts the numbers).
  if (v < 22) {
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (TKWPlotEntry* r = Row(i)) r->data.text_number = 0;
  } else if (!TextNumbersInRange()) {
    return rt::Status::Corruption("a plot row's text number out of range");
  }
  // Up to version 15 the stream holds no overall row, so the existing one is kept.
  if (v <= 15) return rt::Status::OK();
  // Attached to this list, the new row reads with this list's version and text format; it replaces
  // the current overall row only once fully read.
  auto overall = std::make_unique<TKWPlotEntry>(this, nullptr);
  if (!overall->ReadFromStream(s)) return rt::Status::Corruption("overall plot row cut short or damaged");
  // Marked overall whatever the stream held.
  overall->data.IsOverallEntryRec = 1;
  Overall_PlotEntry = std::move(overall);
  // Plot settings follow the overall row only from version 17.
  if (v > 16 && !ReadPlotSettingsFromStream(s)) return rt::Status::Corruption("plot settings cut short");
  reliable_Kwlink_numbers = v >= 22;
  if (v < 22)
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (TKWPlotEntry* r = Row(i)) r->data.wd_entry_number = i + 1;
  return rt::Status::OK();
}

}  // namespace cv
