/*
 * Builds and keeps a consistency table of words over several word lists: one row per word with its
 * frequency in each list, and a second list of every pair of word lists with the words they share
 * and a relation shown as Dice. A tree collects words list by list through AddWord, merging
 * repeats into one item. Its in-order walk turns items that meet the settings' minimums into rows
 * and counts shared words into the pair rows. Row totals and each row's most frequent column are
 * filled later by FinalUpdate, reached through ComputeColumnTotals or a read. The main list
 * streams its list count before its rows, since each row reads that many counts, and writes the
 * pair list after its own data.
 */
#include "engine/wordlists/detailed_consist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/cvm/progress.h"
#include "platform/char_types.h"
#include "platform/lasting.h"
#include "runtime/grid_headings.h"
#include "runtime/guarded.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

// Shown in the Lists column in place of the count when
// StoredListInfo.NotLemmatisedOrNTextsChecked() is false.
constexpr int32_t kNotKnown = -999999;
// Resorts of more rows than this show a progress message naming the sort language.
constexpr int32_t kLongResortRows = 2048;

// Three-way comparison used by every numeric column order; a NaN on either side compares equal.
int CompareNumbers(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Saturates a 64-bit sum to the int32 range, so a total past 2147483647 is stored as 2147483647
// rather than wrapping.
int32_t Clamped(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

using rt::Num;

// Rows with no holder read and write non-Unicode strings in the system code page.
uint32_t CodePageOf(const rt::TCVBaseHolder* holder) {
  return holder ? holder->CodePage() : rt::SystemCodePage();
}

// First letter upper-case, the rest as they are.
std::u16string TitleCase(const std::u16string& s) {
  std::u16string out = s;
  // Only the first code unit changes; an empty caption comes back as is.
  if (!out.empty()) out[0] = platform::ToUpperChar(out[0]);
  return out;
}

}  // namespace

// ===========================================================================
// Rows
TDetailedConsistencyEntry::TDetailedConsistencyEntry(rt::TCVBaseDataClass* AParent, rt::TCVBaseHolder* holder)
    : TCVBaseListObject(AParent, holder) {}

std::unique_ptr<TDetailedConsistencyEntry> TDetailedConsistencyEntry::Create(
    TDetailedConsistencyList* AParent, TDetailedConsistency_rec_Jan2020 d) {
  // The row takes its parent's holder; with no parent it has none, and CodePageOf then falls back
  // to the system code page.
  auto row = std::make_unique<TDetailedConsistencyEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  row->data = std::move(d);
  return row;
}

TDetailedConsistencyEntry::~TDetailedConsistencyEntry() = default;

// Null when the row is in no list or in a list of another kind; callers then act as if there were
// no list.
TDetailedConsistencyList* TDetailedConsistencyEntry::ConsistencyList() const {
  return dynamic_cast<TDetailedConsistencyList*>(List());
}

// Base fields are cleared first, then the whole record is replaced, dropping the word and all
// frequencies.
void TDetailedConsistencyEntry::ZeroTheDataRec() {
  TCVBaseListObject::ZeroTheDataRec();
  data = TDetailedConsistency_rec_Jan2020();
}

// Column 1 is the word and column 5 the set, as in the column table; other columns go to the base.
std::u16string TDetailedConsistencyEntry::GetAWordAsString(int32_t row, int32_t col) {
  if (col == 1) return data.w;
  if (col == 5) return GetCategory();
  return TCVBaseListObject::GetAWordAsString(row, col);
}

// Only the word and set columns take edits; any other column is ignored.
void TDetailedConsistencyEntry::SetAWordAsString(int32_t col, const std::u16string& value) {
  if (col == 1)
    data.w = value;
  else if (col == 5)
    SetCategory(value);
}

// An index outside the stored frequencies reads as 0, so a row with fewer counts than its list has
// word lists still displays and sorts.
int32_t TDetailedConsistencyEntry::FreqInList(int32_t k) const {
  return k >= 0 && static_cast<size_t>(k) < data.freqs.size() ? data.freqs[static_cast<size_t>(k)] : 0;
}

// Takes the value, not the shown share, from the list's numeric cell for this column; with no list
// it is 0.
float TDetailedConsistencyEntry::GetAValueAsSingle(int32_t row, int32_t col) {
  TDetailedConsistencyList* l = ConsistencyList();
  return l ? l->NumericalData(col, row).value : 0.0f;
}

bool TDetailedConsistencyEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TDetailedConsistencyEntry::SaveToStream", [&]() -> bool {
    TDetailedConsistencyList* l = ConsistencyList();
    // The row writes as many counts as its own list has word lists.
    const int32_t n = l ? std::max(l->ListCount(), 0) : static_cast<int32_t>(data.freqs.size());
    const TDetailedConsistencyNumbers& head = data;
    // The fixed numeric header goes out as raw bytes, before the counts and the word.
    if (!s.WriteExact(&head, sizeof head)) return false;
    for (int32_t i = 0; i < n; ++i) {
      // With three lists and stored frequencies {4, 9}, the counts written are 4, 9, 0; stored
      // counts past the list count are not written.
      const int32_t f = static_cast<size_t>(i) < data.freqs.size() ? data.freqs[static_cast<size_t>(i)] : 0;
      if (!s.WriteValue(f)) return false;
    }
    // Without a list the word is written as Unicode.
    const bool unicode = !l || l->IsTextFormatUnicode();
    return rt::WriteAString(s, data.w, unicode, CodePageOf(Holder()));
  });
}

bool TDetailedConsistencyEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TDetailedConsistencyEntry::ReadFromStream", [&]() -> bool {
    TDetailedConsistencyList* l = ConsistencyList();
    // The list must already know its list count, since that decides how many counts are read; a
    // row with no list reads none.
    const int32_t n = l ? std::max(l->ListCount(), 0) : 0;
    // Everything is read into a fresh record and moved into data only after every part succeeds,
    // so a failed read leaves the row as it was.
    TDetailedConsistency_rec_Jan2020 fresh;
    TDetailedConsistencyNumbers& head = fresh;
    // Current-version streams hold the header as is; older ones hold the old record, whose fields
    // are copied over one by one.
    if (!l || l->GetVersionNumber() >= kConsistencyListVersion) {
      if (!s.ReadExact(&head, sizeof head)) return false;
    } else {
      TDetailedConsistency_rec_old old{};
      if (!s.ReadExact(&old, sizeof old)) return false;
      // The old value is clamped into int16 with -1 as floor, e.g. 40000 becomes 32767 and -5
      // becomes -1.
      head.most_frequent_column =
          static_cast<int16_t>(std::clamp<int32_t>(old.most_frequent_column, -1, INT16_MAX));
      head.is_current_grid_row = 0;
      head.spares = 0;
      head.lemma_count = old.lemma_count;
      head.n_wlist_files = old.n_files;
      head.row_total = old.row_total;
    }
    // Each count takes four bytes, so a count larger than what is left is refused before freqs is
    // sized by it.
    if (int64_t{n} * 4 > s.Remaining()) return false;
    fresh.freqs.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      if (!s.ReadValue(fresh.freqs[static_cast<size_t>(i)])) return false;
      // Each count read widens the list's lowest and highest frequency seen.
      if (l) l->WidenFrequency(fresh.freqs[static_cast<size_t>(i)]);
    }
    const bool unicode = !l || l->IsTextFormatUnicode();
    if (!rt::ReadAString(s, fresh.w, unicode, CodePageOf(Holder()))) return false;
    data = std::move(fresh);
    return true;
  });
}

// ---------------------------------------------------------------------------
TDetailedConsistencyRelationsEntry::TDetailedConsistencyRelationsEntry(rt::TCVBaseDataClass* AParent,
                                                                       rt::TCVBaseHolder* holder)
    : TCVBaseListObject(AParent, holder) {}

std::unique_ptr<TDetailedConsistencyRelationsEntry> TDetailedConsistencyRelationsEntry::Create(
    TDetailedConsistencyRelationsList* AParent, const TInterFileRelation& d) {
  auto row =
      std::make_unique<TDetailedConsistencyRelationsEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  // The relation is copied into the new row; its holder is the parent's, or none without a parent.
  row->dcr_data = d;
  return row;
}

// Columns 1 and 3 are the two word-list names and 7 the set.
std::u16string TDetailedConsistencyRelationsEntry::GetAWordAsString(int32_t row, int32_t col) {
  if (col == 1) return dcr_data.file1_name;
  if (col == 3) return dcr_data.file2_name;
  if (col == 7) return GetCategory();
  return TCVBaseListObject::GetAWordAsString(row, col);
}

// Numbers for the pair row's numeric columns; any other column reads 0.
float TDetailedConsistencyRelationsEntry::GetAValueAsSingle(int32_t col) const {
  switch (col) {
    case 2:
      return static_cast<float>(dcr_data.file1_Total);
    case 4:
      return static_cast<float>(dcr_data.file2_total);
    case 5:
      return static_cast<float>(dcr_data.word_type_matches);
    case 6:
      return dcr_data.relation;
    default:
      return 0;
  }
}

bool TDetailedConsistencyRelationsEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TDetailedConsistencyRelationsEntry::SaveToStream", [&]() -> bool {
    // Header bytes, then the first and second names in the list's string form; the first failing
    // write stops the rest.
    const TInterFileRelationNumbers& head = dcr_data;
    const bool unicode = !List() || List()->IsTextFormatUnicode();
    const uint32_t cp = CodePageOf(Holder());
    return s.WriteExact(&head, sizeof head) && rt::WriteAString(s, dcr_data.file1_name, unicode, cp) &&
           rt::WriteAString(s, dcr_data.file2_name, unicode, cp);
  });
}

bool TDetailedConsistencyRelationsEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TDetailedConsistencyRelationsEntry::ReadFromStream", [&]() -> bool {
    // Read into a fresh relation so a failed read keeps the old data.
    TInterFileRelation fresh;
    TInterFileRelationNumbers& head = fresh;
    const bool unicode = !List() || List()->IsTextFormatUnicode();
    const uint32_t cp = CodePageOf(Holder());
    if (!s.ReadExact(&head, sizeof head) || !rt::ReadAString(s, fresh.file1_name, unicode, cp) ||
        !rt::ReadAString(s, fresh.file2_name, unicode, cp))
      return false;
    dcr_data = std::move(fresh);
    return true;
  });
}

// ===========================================================================
// Relations list
TDetailedConsistencyRelationsList::TDetailedConsistencyRelationsList(
    rt::TCVBaseHolder* APatrao, TDetailedConsistencyList* ParentDCList,
    rt::TCVBaseListObjectClass TheEntriesClass, rt::TListSignature signature, rt::TListKind AlistType,
    int32_t Asquare_n)
    : TCVYoungerSister(APatrao, ParentDCList, TheEntriesClass,
                       rt::TListIdentity{rt::TGridKind{kConsistencyRelationsGridKind}, AlistType, signature}),
      square_n(Asquare_n) {
  SetColumns(StandardColumns());
  SetSortSettingsToDefault(true);
  LastSortSettings = SortSettings;
}

TDetailedConsistencyRelationsList::~TDetailedConsistencyRelationsList() { Clear(); }

// The columns of the pairs of word lists: each pair's two lists with their
// rows, the words they share and the Dice coefficient, which the row number
// also sorts on.
const rt::TColumnTable& TDetailedConsistencyRelationsList::StandardColumns() {
  using L = TDetailedConsistencyRelationsList;
  using R = TDetailedConsistencyRelationsEntry;
  // Turns a reader of one relation field into an ascending numeric row order.
  auto order = [](auto value) {
    return rt::RowOrder<L, R>([value](const L&, const R& a, const R& b) {
      return CompareNumbers(value(a.dcr_data), value(b.dcr_data));
    });
  };
  // Names compare with the list's own text comparison, through a pointer to the name member.
  auto name_order = [](std::u16string TInterFileRelation::*name) {
    return rt::RowOrder<L, R>([name](const L& l, const R& a, const R& b) {
      return l.CompareTexts(a.dcr_data.*name, b.dcr_data.*name);
    });
  };
  // Cells take their value from the row's GetAValueAsSingle for that column; counts use kind 0 and
  // the Dice value kind 1, and a missing row gives an empty record.
  auto number = [](uint8_t kind) {
    return rt::NumberCell<L>([kind](L& l, int32_t row, int32_t col) {
      rt::TNumberDisplayAndSinglesRec n;
      if (const R* r = l.Row(row)) {
        n.value = n.shown = r->GetAValueAsSingle(col);
        n.kind = kind;
      }
      return n;
    });
  };
  auto name = [](std::u16string TInterFileRelation::*name) {
    return rt::TextCell<L>([name](L& l, int32_t row, int32_t) { return l.Row(row)->dcr_data.*name; });
  };
  using F = const TInterFileRelation&;
  // Built once and shared by every relations list; columns past the table use the Beyond entry, an
  // empty text column.
  static const platform::Lasting<rt::TColumnTable> table(rt::TColumnTable{
      {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
      {u"Word list", rt::hkText, 4, name_order(&TInterFileRelation::file1_name), nullptr, nullptr,
       name(&TInterFileRelation::file1_name)},
      {u"Rows", rt::hkNumber, 2, order([](F d) { return d.file1_Total; }), nullptr, number(0)},
      {u"Word list", rt::hkText, 5, name_order(&TInterFileRelation::file2_name), nullptr, nullptr,
       name(&TInterFileRelation::file2_name)},
      {u"Rows", rt::hkNumber, 3, order([](F d) { return d.file2_total; }), nullptr, number(0)},
      {u"Shared", rt::hkNumber, 1, order([](F d) { return d.word_type_matches; }), nullptr, number(0)},
      {u"Dice", rt::hkNumber, 0, order([](F d) { return d.relation; }), nullptr, number(1)},
      {u"Set", rt::hkSet, kRelationsSetSort, rt::CategoryOrder()},
  }
                                                             .Beyond({u"", rt::hkText, 0}));
  return *table;
}

// Maps an unordered pair of distinct list indexes to its row: (3,1) is looked up as (1,3); equal
// or out-of-range indexes give null, as does any pair while square_n is 0.
TDetailedConsistencyRelationsEntry* TDetailedConsistencyRelationsList::PairRow(int32_t x, int32_t y) const {
  if (x == y || x < 0 || y < 0 || x >= square_n || y >= square_n) return nullptr;
  if (x > y) std::swap(x, y);
  return Row(rt::SingleArrayPosForXYValue(x, y, square_n));
}

// Percentages take the colour of their share.
rt::TDrawGridDataRec TDetailedConsistencyRelationsList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                                        rt::TGrid_alternatives aGridKind) {
  // Only numeric cells of kind 2 are coloured, and only with percentage colouring on; the shown
  // value is rounded for the colour, e.g. 12.6 uses 13.
  rt::TDrawGridDataRec rec = TCVYoungerSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  if (rec.dont_draw) return rec;
  if (rec.is_numeric && rec.number.kind == 2 && ColoursPercentages())
    rec.colour =
        static_cast<uint32_t>(PercentageColour(static_cast<uint32_t>(std::lround(rec.number.shown))));
  return rec;
}

// Set columns added while the list runs sort on the sets too.
int32_t TDetailedConsistencyRelationsList::HeaderColumnToSortNeeded(int32_t level, int32_t ATrueCol) {
  if (GridHeadings().IsASetColumn(ATrueCol)) return kRelationsSetSort;
  return TCVYoungerSister::HeaderColumnToSortNeeded(level, ATrueCol);
}

// A sort kind past the set column's (none is written) sorts on the sets.
rt::TRowOrder TDetailedConsistencyRelationsList::ColumnOrder(int32_t kind, int32_t true_col) {
  return TCVYoungerSister::ColumnOrder(std::min(kind, kRelationsSetSort), true_col);
}

void TDetailedConsistencyRelationsList::SetSortSettingsToDefault(bool clearing) {
  TCVYoungerSister::SetSortSettingsToDefault(clearing);
  // Level 0 then sorts on column 6, the Dice value.
  Set1Sort(0, 6, 0);
}

rt::Status TDetailedConsistencyRelationsList::SaveToStream(platform::Stream& s) {
  // The version is raised, never lowered, so the stream carries the relation format this code
  // writes.
  if (GetVersionNumber() < kConsistencyRelationsVersion) SetVersionNumber(kConsistencyRelationsVersion);
  return TCVYoungerSister::SaveToStream(s);
}

rt::Status TDetailedConsistencyRelationsList::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TDetailedConsistencyRelationsList::ReadFromStream",
                         [&]() -> rt::Status { return TCVYoungerSister::ReadFromStream(s); });
}

// ===========================================================================
// Consistency list
TDetailedConsistencyList::TDetailedConsistencyList(rt::TCVBaseHolder* APatrao,
                                                   rt::TCVBaseListObjectClass TheEntriesClass,
                                                   rt::TListSignature signature, rt::TListKind ListType)
    : TCVEldestSister(APatrao, TheEntriesClass,
                      rt::TListIdentity{rt::TGridKind{kConsistencyGridKind}, ListType, signature}) {
  SetColumns(StandardColumns());
  Set1Sort(0, MainWordColumn(), 0);
  SavedDefaultSortSettings = SortSettings;
  LastSortSettings = SortSettings;
  // The pair list starts with square_n 0 and is given the real list count when this list is saved
  // or read.
  fDetailedConsistencyRelationsList = std::make_unique<TDetailedConsistencyRelationsList>(
      APatrao, this, &rt::MakeRowOf<TDetailedConsistencyRelationsEntry>, signature,
      rt::TListKind{kConsistencyRelationsListType}, 0);
}

TDetailedConsistencyList::~TDetailedConsistencyList() {
  // The pair list, given this list as its parent, is destroyed before the rows are cleared.
  fDetailedConsistencyRelationsList.reset();
  Clear();
}

// Returns a copy; a missing row gives an empty record.
TDetailedConsistency_rec_Jan2020 TDetailedConsistencyList::DetailedConsistencyData(int32_t row) const {
  const TDetailedConsistencyEntry* r = Row(row);
  return r ? r->data : TDetailedConsistency_rec_Jan2020();
}

// Tracks the frequency range over all counts read or added; zero counts are passed too, so the
// lowest can be 0.
void TDetailedConsistencyList::WidenFrequency(int32_t f) {
  LowestFreqSeen = std::min(LowestFreqSeen, f);
  HighestFreqSeen = std::max(HighestFreqSeen, f);
}

// Sums each row's counts over the first files lists into row_total and picks its most frequent
// column. A column is weighed by its share of that column's total when the total is positive, else
// by raw count, and the first largest wins. E.g. counts {5, 10} with column totals {50, 1000} give
// shares 10% and 1%, so column 0 wins though 10 is larger. A row with no positive count gets
// column 0.
void TDetailedConsistencyList::FinalUpdate(int32_t files) {
  files = std::max(files, 0);
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TDetailedConsistencyEntry* r = Row(i);
    if (!r) continue;
    int64_t total = 0;
    double best = 0;
    int32_t best_col = -1;
    for (int32_t j = 0; j < files; ++j) {
      const int32_t f =
          static_cast<size_t>(j) < r->data.freqs.size() ? r->data.freqs[static_cast<size_t>(j)] : 0;
      total += f;
      double v = f;
      if (static_cast<size_t>(j) < Column_totals.size() && Column_totals[static_cast<size_t>(j)] > 0)
        v = f * 100.0 / Column_totals[static_cast<size_t>(j)];
      if (v > 0 && (best_col < 0 || v > best)) {
        best = v;
        best_col = j;
      }
    }
    r->data.most_frequent_column = static_cast<int16_t>(std::max(best_col, 0));
    r->data.row_total = Clamped(total);
  }
}

void TDetailedConsistencyList::ComputeColumnTotals() {
  // Base totals come first, then one sum per word list over every row, each saturated to int32;
  // FinalUpdate then reweighs every row against the new totals.
  TCVEldestSister::ComputeColumnTotals();
  const int32_t n = std::max(ListCount(), 0);
  // Sums are 64-bit so many large counts cannot overflow before the clamp.
  std::vector<int64_t> sums(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (const TDetailedConsistencyEntry* r = Row(i))
      for (int32_t k = 0; k < n && static_cast<size_t>(k) < r->data.freqs.size(); ++k)
        sums[static_cast<size_t>(k)] += r->data.freqs[static_cast<size_t>(k)];
  Column_totals.assign(static_cast<size_t>(n), 0);
  for (int32_t k = 0; k < n; ++k)
    Column_totals[static_cast<size_t>(k)] = Clamped(sums[static_cast<size_t>(k)]);
  FinalUpdate(n);
}

// The columns of a consistency list: the word, its total over the word
// lists, the lists it is in, its lemma forms and its set, then one column per
// word list (its frequency there, or its share of that list) that the host
// adds as lists are read. A row of no total shows no numbers.
const rt::TColumnTable& TDetailedConsistencyList::StandardColumns() {
  using L = TDetailedConsistencyList;
  using R = TDetailedConsistencyEntry;
  auto order = [](auto value) {
    return rt::RowOrder<L, R>(
        [value](const L&, const R& a, const R& b) { return CompareNumbers(value(a), value(b)); });
  };
  // The list's word comparisons are its own (virtual, not const).
  auto words = [](int (L::*compare)(const rt::TCVBaseListObject&, const rt::TCVBaseListObject&)) {
    return rt::RowOrder<L, R>(
        [compare](const L& l, const R& a, const R& b) { return (const_cast<L&>(l).*compare)(a, b); });
  };
  auto number = [](double (*value)(L & l, const R& r)) {
    return rt::NumberCell<L>([value](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      const R* r = l.Row(row);
      if (r && r->data.row_total != 0) n.value = n.shown = static_cast<float>(value(l, *r));
      return n;
    });
  };
  // A word counts as capitalised when its first code unit is a cased letter already upper-case,
  // e.g. Paris but not paris or 1990.
  auto capital = [](const std::u16string& w) {
    return !w.empty() && platform::ToUpperChar(w[0]) == w[0] && platform::ToLowerChar(w[0]) != w[0];
  };
  // Built once and shared by every consistency list. Columns past the table are word-list columns
  // of sort kind 5, comparing the rows' frequencies in list col minus kConsistencyFirstListColumn;
  // AlsoSorts adds sort kinds 6, 7 and the length sort, which no column shows.
  static const platform::Lasting<rt::TColumnTable> table(
      rt::TColumnTable{
          {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
          {u"Word", rt::hkText, 0, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
             return l.CompareTexts(a.data.w, b.data.w);
           })},
          {u"Total", rt::hkNumber, 1, order([](const R& r) { return r.data.row_total; }), nullptr,
           number([](L&, const R& r) { return static_cast<double>(r.data.row_total); })},
          {u"Lists", rt::hkNumber, 2, order([](const R& r) { return r.data.n_wlist_files; }), nullptr,
           number([](L& l, const R& r) {
             // Without that check the count of lists is not shown and kNotKnown is shown instead.
             return static_cast<double>(l.StoredListInfo.NotLemmatisedOrNTextsChecked() ? r.data.n_wlist_files
                                                                                        : kNotKnown);
           })},
          {u"Lemmas", rt::hkNumber, 3,
           order([](const R& r) { return int64_t{r.GetJoinCount()} + r.data.lemma_count; }), nullptr,
           number([](L&, const R& r) { return static_cast<double>(r.GetJoinCount()) + r.data.lemma_count; })},
          {u"Set", rt::hkSet, kConsistencySetSort, rt::CategoryOrder()},
      }
          .Beyond({u"", rt::hkNumber, 5,
                   rt::RowOrder<L, R>([](const L&, int32_t col, const R& a, const R& b) {
                     return CompareNumbers(a.FreqInList(col - kConsistencyFirstListColumn),
                                           b.FreqInList(col - kConsistencyFirstListColumn));
                   }),
                   nullptr,
                   rt::NumberCell<L>([](L& l, int32_t row, int32_t col) { return l.ListCell(col, row); })})
          .AlsoSorts({u"", rt::hkText, 6, rt::RowOrder<L, R>([capital](const L&, const R& a, const R& b) {
                        // Capitalised words rank 0 and others 1, so an ascending sort puts
                        // capitalised words first; words of the same kind compare equal.
                        return CompareNumbers(capital(a.data.w) ? 0 : 1, capital(b.data.w) ? 0 : 1);
                      })})
          .AlsoSorts({u"", rt::hkText, 7, words(&L::CompareWordsReverse)})
          .AlsoSorts({u"", rt::hkText, kConsistencyLengthSort, words(&L::CompareWordsByLength)}));
  return *table;
}

// The value is always the raw frequency, while shown may be a share. With proportions on, the
// share is of that list's running words, or of the row's total when running words are unknown. A
// positive column total overrides either, makes the share one of the column total and sets
// has_col_totals. Rows of no total and columns outside the lists give an empty record.
rt::TNumberDisplayAndSinglesRec TDetailedConsistencyList::ListCell(int32_t ATrueCol, int32_t ARow) {
  rt::TNumberDisplayAndSinglesRec rec;
  const TDetailedConsistencyEntry* r = Row(ARow);
  const int32_t k = ATrueCol - kConsistencyFirstListColumn;
  if (!r || r->data.row_total == 0 || k < 0 || k >= ListCount()) return rec;
  const double f = r->FreqInList(k);
  rec.value = rec.shown = static_cast<float>(f);
  const int display = DisplayWordsPerMillion();
  if (show_proportions) {
    const int32_t words =
        static_cast<size_t>(k) < running_words.size() ? running_words[static_cast<size_t>(k)] : 0;
    rec.kind = 2;
    if (words > 0) {
      rec.total = static_cast<float>(words);
      // The unit names tokens only for running-word shares; it is cleared when the column total
      // takes over.
      rec.unit = std::u16string(rt::msg::CVTokens);
      rec.shown = static_cast<float>(rt::AsPercentOrPPMOfTotal(f, words, display));
    } else {
      rec.total = static_cast<float>(r->data.row_total);
      rec.shown = static_cast<float>(rt::AsPercentOrPPMOfTotal(f, r->data.row_total, display));
    }
  }
  if (static_cast<size_t>(k) < Column_totals.size() && Column_totals[static_cast<size_t>(k)] > 0) {
    rec.kind = 2;
    rec.total = static_cast<float>(Column_totals[static_cast<size_t>(k)]);
    rec.unit.clear();
    rec.shown =
        static_cast<float>(rt::AsPercentOrPPMOfTotal(f, Column_totals[static_cast<size_t>(k)], display));
    has_col_totals = true;
  }
  // Left telling whether this cell is the row's most frequent column.
  most_frequent = r->data.most_frequent_column == k;
  return rec;
}

// Word-list cells over their column totals show as shares, and shares take
// the colour of their size.
rt::TDrawGridDataRec TDetailedConsistencyList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                               rt::TGrid_alternatives aGridKind) {
  // Cleared before the base draws, since only a word-list cell measured against a column total
  // sets it; otherwise a flag left from an earlier cell would mark this one.
  has_col_totals = false;
  rt::TDrawGridDataRec rec = TCVEldestSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  if (rec.dont_draw) return rec;
  if (rec.is_numeric) {
    // Cells over a column total count as shares (kind 2) and so take the percentage colour.
    if (has_col_totals) rec.number.kind = 2;
    if (rec.number.kind == 2 && ColoursPercentages())
      rec.colour =
          static_cast<uint32_t>(PercentageColour(static_cast<uint32_t>(std::lround(rec.number.shown))));
  }
  return rec;
}

// Set columns added while the list runs sort on the sets; the word column
// on level 0 sorts as the word-sort setting asks.
int32_t TDetailedConsistencyList::HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) {
  if (GridHeadings().IsASetColumn(ATrueCol)) return kConsistencySetSort;
  // For column 0 or 1 at level 0, word_sort_kind 1 gives the reverse-word sort (7), 2 the length
  // sort, 3 capitals first (6), anything else alphabetical (0).
  if ((ATrueCol == 0 || ATrueCol == 1) && sort_level == 0) {
    switch (SortSettings.word_sort_kind) {
      case 1:
        return 7;
      case 2:
        return kConsistencyLengthSort;
      case 3:
        return 6;
      default:
        return 0;
    }
  }
  return TCVEldestSister::HeaderColumnToSortNeeded(sort_level, ATrueCol);
}

bool TDetailedConsistencyList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  if (!TCVEldestSister::Set1Sort(level, ColumnPressed, Toggle)) return false;
  const int32_t kind = HeaderColumnToSortNeeded(level, ColumnPressed);
  // A word-list column sort records, per level, which list it sorts on, e.g. the third word-list
  // column gives list index 2.
  if (kind == 5) current_dc_freqnum[level] = ColumnPressed - kConsistencyFirstListColumn;
  // A level-0 alphabetical sort also switches the main sort back to alphabetical.
  if (level == 0 && kind == 0) SetMainSortAlphabetical();
  return true;
}

// A sort kind past the word-length one (none is written) sorts on length.
rt::TRowOrder TDetailedConsistencyList::ColumnOrder(int32_t kind, int32_t true_col) {
  return TCVEldestSister::ColumnOrder(std::min(kind, kConsistencyLengthSort), true_col);
}

void TDetailedConsistencyList::SetSortSettingsToDefault(bool clearing) {
  TCVEldestSister::SetSortSettingsToDefault(clearing);
  Set1Sort(0, MainWordColumn(), 0);
}

void TDetailedConsistencyList::SetSortAlphAscending() {
  // Order matters: defaults first, then alphabetical, then ascending on level 0, each overriding
  // the last.
  SetSortSettingsToDefault(false);
  SetMainSortAlphabetical();
  SetSortAscending(0, true);
}

void TDetailedConsistencyList::CompleteResort(uint32_t newLCID, int32_t ATrueCol) {
  // The new locale goes to the holder and the list before sorting so the comparisons use it.
  if (Patrao) Patrao->SetLCID(newLCID);
  SetLCID(newLCID);
  TProgressClass* progress = global_progress();
  if (progress && EntryCount() > kLongResortRows) {
    keelbox::TTextsett_rec32 t{};
    GetTextSettings(&t);
    const char16_t* name = t.lang.language_name;
    // The language name is a fixed buffer, read up to its first NUL or its full length, whichever
    // comes first.
    const std::u16string language(name, std::find(name, name + keelbox::kLangNameLen, u'\0'));
    progress->ProgressShortMessage(std::u16string(rt::msg::CVSort) + u" (" + language + u")");
  }
  // Sorts every row on ATrueCol; with no rows the range is 0 to -1.
  DoASort(ATrueCol, 0, EntryCount() - 1);
  if (progress) progress->ClearBarsOnly();
}

int TDetailedConsistencyList::CompareWordsReverse(const rt::TCVBaseListObject& a,
                                                  const rt::TCVBaseListObject& b) {
  return TCVEldestSister::CompareWordsReverse(a, b);
}

rt::TCloudDatum TDetailedConsistencyList::GetNextCloudDatum() {
  rt::TCloudDatum d;
  // Each call gives the next row's word, total and 1-based index and advances the cursor; past the
  // end, or on a missing row, it returns an empty datum and still advances.
  if (cloud_cursor_ < EntryCount()) {
    if (const TDetailedConsistencyEntry* r = Row(cloud_cursor_)) {
      d.word = r->data.w;
      d.frequency = r->data.row_total;
      d.index = cloud_cursor_ + 1;
    }
  }
  ++cloud_cursor_;
  return d;
}

std::u16string TDetailedConsistencyList::CheckedPPMFormatHeading(int32_t column_kind,
                                                                 const rt::TGridHeading& datum) {
  (void)column_kind;
  // Word-list columns get a percent sign when DisplayWordsPerMillion() is 3 or more; every other
  // heading only has its first letter raised.
  if (datum.true_col >= kConsistencyFirstListColumn && DisplayWordsPerMillion() >= 3)
    return datum.caption + u" %";
  return TitleCase(datum.caption);
}

std::vector<std::u16string> TDetailedConsistencyList::DetailsOfCurrentSettings() {
  std::vector<std::u16string> lines = TCVEldestSister::DetailsOfCurrentSettings();
  namespace m = rt::msg;
  auto minimum = [](std::u16string what, int32_t v) {
    return rt::FormatText(m::CVMinimumXIs, {what, Num(v)});
  };
  lines.push_back(minimum(rt::FormatText(m::CVAdjNoun, {m::CVOverall, m::CVFrequency}),
                          DetConsistSettings.min_overall_freq));
  lines.push_back(minimum(rt::FormatText(m::CVAdjNoun, {m::CVIndividual, m::CVFrequency}),
                          DetConsistSettings.min_individual_freq));
  lines.push_back(minimum(std::u16string(m::CVWordlists), DetConsistSettings.min_lists));
  return lines;
}

rt::Status TDetailedConsistencyList::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TDetailedConsistencyList::SaveToStream", [&]() -> rt::Status {
    // The version is raised to the current one before writing, so the reader takes the current
    // layout.
    if (GetVersionNumber() < kConsistencyListVersion) SetVersionNumber(kConsistencyListVersion);
    const int32_t n = std::max(ListCount(), 0);
    // The count goes first because reading sets it before the rows, and each row reads that many
    // counts.
    if (!s.WriteValue(n)) return rt::Status::IOError("writing the list count failed");
    if (rt::Status st = TCVEldestSister::SaveToStream(s); !st.ok()) return st;
    // The settings go out as a fixed number of bytes, not as the whole struct.
    if (!s.WriteExact(&DetConsistSettings, kDetConsistSettingsStreamBytes))
      return rt::Status::IOError("writing the consistency settings failed");
    for (int32_t i = 0; i < n; ++i) {
      // Running words are padded with 0 up to the list count.
      const int32_t w =
          static_cast<size_t>(i) < running_words.size() ? running_words[static_cast<size_t>(i)] : 0;
      if (!s.WriteValue(w)) return rt::Status::IOError("writing the running words failed");
    }
    // The pair list is given the list count before it writes.
    fDetailedConsistencyRelationsList->square_n = n;
    return rt::InPart(fDetailedConsistencyRelationsList->SaveToStream(s), "the relations list");
  });
}

rt::Status TDetailedConsistencyList::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TDetailedConsistencyList::ReadFromStream", [&]() -> rt::Status {
    // Settings and running words are reset first so nothing from an earlier load outlives a short
    // or old stream.
    DetConsistSettings = TDetConsistSettings{};
    running_words.clear();
    int32_t n = 0;
    // Every word list costs each row at least four bytes: a count beyond
    // the stream is damage, and is refused before anything is sized by it.
    if (!s.ReadValue(n) || n < 0 || int64_t{n} * 4 > s.Remaining())
      return rt::Status::Corruption("list count missing, negative or more than the stream holds");
    // Must come before the base read, since each row reads ListCount counts.
    SetListCount(n);
    if (rt::Status st = TCVEldestSister::ReadFromStream(s); !st.ok()) return st;
    const int32_t version = GetVersionNumber();
    // Streams up to the relation version have no settings block; their running words read as 0.
    if (version <= kConsistencyRelationsVersion) {
      running_words.assign(static_cast<size_t>(n), 0);
    } else {
      if (!s.ReadExact(&DetConsistSettings, kDetConsistSettingsStreamBytes))
        return rt::Status::Corruption("consistency settings cut short");
      // The stored list count and reserved field are overwritten from the stream's own count.
      DetConsistSettings.lists_count = n;
      DetConsistSettings.running_words_reserved = 0;
      // Running words are stored only from kConsistencyRunningWordsVersion on; earlier streams get
      // zeros.
      if (version >= kConsistencyRunningWordsVersion) {
        running_words.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
          if (!s.ReadValue(running_words[static_cast<size_t>(i)]))
            return rt::Status::Corruption("running words cut short");
      } else {
        running_words.assign(static_cast<size_t>(n), 0);
      }
    }
    // Column totals are not stored; with them at zero, FinalUpdate picks each row's most frequent
    // column by raw count and fills its total.
    Column_totals.assign(static_cast<size_t>(n), 0);
    FinalUpdate(n);
    fDetailedConsistencyRelationsList->square_n = n;
    // Only streams from the relation version on carry the pair list, so that version itself has a
    // pair list but no settings block.
    if (version >= kConsistencyRelationsVersion)
      return rt::InPart(fDetailedConsistencyRelationsList->ReadFromStream(s), "the relations list");
    return rt::Status::OK();
  });
}

// ===========================================================================
// Tree
TDetailedConsistencyTree::TDetailedConsistencyTree(TDetailedConsistencyList* AList,
                                                   TDetailedConsistencyRelationsList* ADices,
                                                   int32_t aTotal_WL_Files, uint32_t seed_lcid)
    : dices(ADices), fList(AList), total_wlist_files(std::max(aTotal_WL_Files, 0)) {
  SetTreeInUnicode(true);
  Seed_Tree(seed_lcid);
}

TDetailedConsistencyTree::~TDetailedConsistencyTree() = default;

int TDetailedConsistencyTree::CompareItems(const TDetailedConsistencyItem& a,
                                           const TDetailedConsistencyItem& b) const {
  // Plain code-unit comparison of the words, not locale order, so case variants stay separate
  // items.
  return a.w.compare(b.w);
}

bool TDetailedConsistencyTree::IsASeed(const TDetailedConsistencyItem& item) const {
  // An item of all-zero counts is a seed, as Seed_Tree makes them.
  return std::all_of(item.freqs.begin(), item.freqs.end(), [](int32_t f) { return f == 0; });
}

void TDetailedConsistencyTree::Do_Found_Match(TDetailedConsistencyItem& in_tree,
                                              const TDetailedConsistencyItem&) {
  // The current list's count is added to the existing item, saturating; an out-of-range list
  // number adds only the lemma count.
  if (temp_wlist_num >= 0 && static_cast<size_t>(temp_wlist_num) < in_tree.freqs.size()) {
    int32_t& f = in_tree.freqs[static_cast<size_t>(temp_wlist_num)];
    f = Clamped(int64_t{f} + temp_one_wd_freq);
  }
  in_tree.lemma_count = Clamped(int64_t{in_tree.lemma_count} + temp_lemma_count);
}

// Counts the lists with a positive count, their total and the first list of the highest count;
// lowest and highest run over all counted columns, zeros included.
void TDetailedConsistencyTree::Do_In_Order(TDetailedConsistencyItem& item) {
  const int32_t files = std::min<int32_t>(total_wlist_files, static_cast<int32_t>(item.freqs.size()));
  int32_t lists = 0;
  int64_t total = 0;
  int32_t lowest = std::numeric_limits<int32_t>::max(), highest = 0;
  int32_t best = 0, best_col = -1;
  std::vector<int32_t> present;
  for (int32_t i = 0; i < files; ++i) {
    rt::MyYieldProcess();
    const int32_t f = item.freqs[static_cast<size_t>(i)];
    if (f > 0) {
      ++lists;
      total += f;
      present.push_back(i);
      if (f > best) {
        best = f;
        best_col = i;
      }
    }
    lowest = std::min(lowest, f);
    highest = std::max(highest, f);
  }
  // Each pair of lists holding this word gains one shared word: lists {0, 2, 3} add one to pairs
  // (0,2), (0,3) and (2,3).
  if (dices)
    for (size_t a = 0; a < present.size(); ++a)
      for (size_t b = a + 1; b < present.size(); ++b)
        if (TDetailedConsistencyRelationsEntry* r = dices->PairRow(present[a], present[b]))
          ++r->dcr_data.word_type_matches;
  const TDetConsistSettings& st = fList->DetConsistSettings;
  // Items with no positive count have best_col -1 and never become rows.
  if (lists >= st.min_lists && total >= st.min_overall_freq && best_col >= 0) {
    fList->WidenFrequency(lowest);
    fList->WidenFrequency(highest);
    TDetailedConsistency_rec_Jan2020 d;
    d.most_frequent_column = static_cast<int16_t>(std::min<int32_t>(best_col, INT16_MAX));
    d.lemma_count = item.lemma_count;
    d.n_wlist_files = lists;
    // row_total stays 0, so the row's numbers are blank until FinalUpdate fills it.
    d.row_total = 0;
    d.freqs = item.freqs;
    d.w = std::move(item.w);
    fList->Add(TDetailedConsistencyEntry::Create(fList, std::move(d)));
  }
  // The item's storage is freed whether or not a row was made.
  item.w.clear();
  item.freqs.clear();
}

void TDetailedConsistencyTree::Do_Deleting(TDetailedConsistencyItem& item) {
  item.w.clear();
  item.freqs.clear();
}

void TDetailedConsistencyTree::Seed_Tree(uint32_t TheLCID) {
  if (Count() == kSeedCount) Clear();
  // A seed key met again adds nothing.
  const int32_t kept_freq = temp_one_wd_freq, kept_lemmas = temp_lemma_count;
  temp_one_wd_freq = 0;
  temp_lemma_count = 0;
  // Seeds carry all-zero counts, which IsASeed detects and Do_In_Order drops; empty seed words are
  // skipped.
  for (int i = 0; i < kSeedCount; ++i) {
    TDetailedConsistencyItem seed;
    seed.w = GetASeedW(i, TheLCID);
    seed.freqs.assign(static_cast<size_t>(total_wlist_files), 0);
    if (!seed.w.empty()) Add_One(std::move(seed));
  }
  // The caller's pending values are put back after seeding.
  temp_one_wd_freq = kept_freq;
  temp_lemma_count = kept_lemmas;
}

bool TDetailedConsistencyTree::AddWord(const std::u16string& w, int32_t value, int32_t lemma_count) {
  // Set before Add_One so that, when the word is already in the tree, Do_Found_Match adds value to
  // list temp_wlist_num.
  temp_lemma_count = lemma_count;
  temp_one_wd_freq = value;
  TDetailedConsistencyItem item;
  item.w = w;
  item.lemma_count = lemma_count;
  item.freqs.assign(static_cast<size_t>(total_wlist_files), 0);
  // A new word gets value only in the current list's column; an out-of-range list number leaves
  // all counts zero.
  if (temp_wlist_num >= 0 && temp_wlist_num < total_wlist_files)
    item.freqs[static_cast<size_t>(temp_wlist_num)] = value;
  return Add_One(std::move(item));
}

}  // namespace cv
