#include "runtime/list_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/grid_headings.h"
#include "runtime/list_bases.h"

namespace rt {
namespace {

class Row : public TCVBaseListObject {
 public:
  using TCVBaseListObject::TCVBaseListObject;
  std::u16string MainWordOnly() const override { return word; }
  std::u16string GetAWordAsString(int32_t, int32_t) override { return u"row:" + word; }
  bool ReadFromStream(platform::Stream&) override { return true; }
  bool SaveToStream(platform::Stream&) override { return true; }
  std::u16string word;
  int32_t freq = 0;
  std::u16string note;
};

// A list whose columns are: N, Word (its own text cell), Freq. (sorts on the
// frequency, kind 2), Note (text without a cell of its own), Set, and one
// "Extra" column for each column past them, sorting on the note (kind 5).
class List : public TCVSister {
 public:
  explicit List(TCVBaseHolder* h)
      : TCVSister(h, MakeRowOf<Row>, {TGridKind{1}, TListKind{40}, TListSignature{0}}) {
    SetColumns(StandardColumns());
  }
  static const TColumnTable& StandardColumns() {
    static const TColumnTable table =
        TColumnTable{
            {u"N", hkNumber, 1, nullptr, nullptr, RowNumberCell()},
            {u"Word", hkText, 1, nullptr, nullptr, nullptr,
             TextCell<List>([](List& l, int32_t row, int32_t) { return u"<" + l.R(row)->word + u">"; })},
            {u"Freq.", hkNumber, 2, RowOrder<List, Row>([](const List&, const Row& a, const Row& b) {
               return IntegerComparison(a.freq, b.freq);
             }),
             nullptr, NumberCell<List>([](List& l, int32_t row, int32_t) {
               TNumberDisplayAndSinglesRec n;
               n.value = n.shown = static_cast<float>(l.R(row)->freq);
               return n;
             })},
            {u"Note", hkText, 3},
            {u"Set", hkSet, 4, CategoryOrder()},
        }
            .Beyond({u"Extra", hkText, 5,
                     RowOrder<List, Row>([](const List&, int32_t col, const Row& a, const Row& b) {
                       // Past the standard columns each column compares one more
                       // character of the notes than the one before.
                       const size_t n = static_cast<size_t>(col - 4);
                       return a.note.substr(0, n).compare(b.note.substr(0, n));
                     })});
    return table;
  }
  TCVFileFormat GetTextFormat() override { return OwnTextFormat(); }
  void AddRow(const std::u16string& w, int32_t f, const std::u16string& note,
              const std::u16string& set = u"") {
    auto r = std::make_unique<Row>(this, Patrao);
    r->word = w;
    r->freq = f;
    r->note = note;
    if (!set.empty()) r->SetCategory(set);
    Add(std::move(r));
  }
  Row* R(int32_t i) const { return static_cast<Row*>(Get(i)); }
  std::vector<std::u16string> Words() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < EntryCount(); ++i) out.push_back(R(i)->word);
    return out;
  }
};

using Words = std::vector<std::u16string>;

TEST(ColumnTable, FindsColumnsAndSortKinds) {
  const TColumnTable& t = List::StandardColumns();
  EXPECT_EQ(t.Count(), 5);
  EXPECT_EQ(t.At(-1), nullptr);
  EXPECT_EQ(t.At(1)->caption, u"Word");
  EXPECT_EQ(t.At(5)->caption, u"Extra");
  EXPECT_EQ(t.At(500)->caption, u"Extra");
  // A sort kind binds the pressed column when it has the kind and an order,
  // else the first column of the kind with an order; kinds without an order
  // bind nothing (main words).
  EXPECT_EQ(t.OfSortKind(2, 0)->caption, u"Freq.");
  EXPECT_EQ(t.OfSortKind(5, 7), t.At(7));
  EXPECT_EQ(t.OfSortKind(1, 1), nullptr);
  EXPECT_EQ(t.OfSortKind(3, 3), nullptr);
  EXPECT_EQ(t.OfSortKind(9, 1), nullptr);
  EXPECT_EQ(PlainColumns().At(2), nullptr);

  const TGridHeaderList h = t.Headings(40, 3);
  ASSERT_EQ(h.Count(), 5);
  EXPECT_EQ(h.ListType(), 40);
  EXPECT_EQ(h.Options(), 3);
  const struct {
    int32_t col;
    const char16_t* caption;
    THeadingKind kind;
    int32_t width;
  } expected[] = {{0, u"N", hkNumber, 60},
                  {1, u"Word", hkText, 160},
                  {2, u"Freq.", hkNumber, 60},
                  {3, u"Note", hkText, 160},
                  {4, u"Set", hkSet, 60}};
  for (const auto& e : expected) {
    const TGridHeading g = h.GetDatum(e.col);
    EXPECT_EQ(g.true_col, e.col);
    EXPECT_EQ(g.caption, e.caption);
    EXPECT_EQ(g.kind, e.kind);
    EXPECT_EQ(g.width, e.width);
  }
}

// Columns added past the headings take the true columns after the standard
// ones, in the order added, before the beyond column; they add no heading.
TEST(ColumnTable, ColumnsPastTheHeadings) {
  const TColumnOrder some = [](const TCVBaseDataClass&, int32_t, const TCVBaseListObject&,
                               const TCVBaseListObject&) { return 0; };
  const TColumnTable with_beyond = TColumnTable{{u"N", hkNumber}, {u"Word", hkText}}
                                       .AddPastHeadings({u"first", hkNumber, 2, some})
                                       .AddPastHeadings({u"second", hkSet, 3})
                                       .Beyond({u"beyond", hkNumber, 3, some});
  const TColumnTable without = TColumnTable{{u"N", hkNumber}}.AddPastHeadings({u"first", hkNumber});
  const struct {
    const TColumnTable* table;
    int32_t col;
    const char16_t* caption;  // null: no column
  } cases[] = {{&with_beyond, 1, u"Word"},   {&with_beyond, 2, u"first"},   {&with_beyond, 3, u"second"},
               {&with_beyond, 4, u"beyond"}, {&with_beyond, 40, u"beyond"}, {&without, 1, u"first"},
               {&without, 2, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.col);
    const TListColumn* got = c.table->At(c.col);
    if (!c.caption) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->caption, c.caption);
  }
  EXPECT_EQ(with_beyond.Count(), 2);
  EXPECT_EQ(with_beyond.Headings(40).Count(), 2);
  // Sort kinds find them: the pressed column, else the first with an order.
  EXPECT_EQ(with_beyond.OfSortKind(2, 0), with_beyond.At(2));
  EXPECT_EQ(with_beyond.OfSortKind(3, 3), with_beyond.At(4));
  EXPECT_EQ(with_beyond.OfSortKind(3, 7), with_beyond.At(7));
}

TEST(ColumnTable, ListAnswersHeadingsCellsAndSortsFromIt) {
  TCVBaseHolder holder;
  List list(&holder);
  EXPECT_EQ(list.GridHeadings().Count(), 5);
  EXPECT_EQ(list.OneGridHeading(2).caption, u"Freq.");
  list.AddRow(u"b", 3, u"ya", u"red");
  list.AddRow(u"a", 1, u"yb", u"blue");
  list.AddRow(u"c", 2, u"xc");

  // Cells: the table's own cells, the row's text where a text column has
  // none, the category in a set column, the row number in column 0.
  int32_t row = 0;
  EXPECT_EQ(list.DrawgridDataRec(1, row, 1).text, u"<b>");
  EXPECT_EQ(list.DrawgridDataRec(3, row, 1).text, u"row:b");
  EXPECT_EQ(list.DrawgridDataRec(4, row, 1).text, u"red");
  const TDrawGridDataRec freq = list.DrawgridDataRec(2, row, 1);
  EXPECT_TRUE(freq.is_numeric);
  EXPECT_EQ(freq.number.value, 3);
  row = 2;
  EXPECT_EQ(list.NumericalData(0, row).value, 3);
  row = 3;
  EXPECT_TRUE(list.DrawgridDataRec(1, row, 1).dont_draw);

  // Sorts: the pressed column's sort kind, bound to the table's order.
  const struct {
    int32_t col;
    bool ascending;
    int32_t kind;
    Words order;
  } sorts[] = {
      {2, true, 2, {u"a", u"c", u"b"}}, {2, false, 2, {u"b", u"c", u"a"}},
      {1, true, 1, {u"a", u"b", u"c"}}, {3, false, 3, {u"c", u"b", u"a"}},  // no order: main words
      {4, true, 4, {u"c", u"a", u"b"}},                                     // set texts, the empty one first
      {5, true, 5, {u"c", u"a", u"b"}},  // "x" < "y"; a and b stay in word order
      {6, true, 5, {u"c", u"b", u"a"}},  // two characters: "xc" < "ya" < "yb"
  };
  for (const auto& s : sorts) {
    SCOPED_TRACE(s.col);
    list.SetSortSettingsToDefault(true);
    EXPECT_EQ(list.HeaderColumnToSortNeeded(0, s.col), s.kind);
    ASSERT_TRUE(list.Set1Sort(0, s.col, 0));
    list.SetSortAscending(0, s.ascending);
    list.DoAlphabeticalAscendingSort();  // start from a, b, c
    list.DoASort(s.col, 0, list.EntryCount() - 1);
    EXPECT_EQ(list.Words(), s.order);
  }
}

// A column's heading, found by true column whether the headings sit at the
// places of their columns or not (added out of order, one column twice, one
// missing): the first heading of the column, an empty text heading for one
// without; a heading set replaces that first one only.
TEST(GridHeadings, AColumnsHeadingWhereverItSits) {
  auto heading = [](int32_t true_col, const char16_t* caption) {
    TGridHeading g;
    g.caption = caption;
    g.true_col = true_col;
    return g;
  };
  struct Case {
    const char* what;
    std::vector<TGridHeading> items;
  };
  const Case cases[] = {
      {"in place", {heading(0, u"N"), heading(1, u"Word"), heading(2, u"Freq.")}},
      {"out of order", {heading(2, u"Freq."), heading(0, u"N"), heading(1, u"Word")}},
      {"a column twice", {heading(0, u"N"), heading(1, u"Word"), heading(1, u"Again"), heading(2, u"Freq.")}},
      {"one missing", {heading(0, u"N"), heading(2, u"Freq."), heading(1, u"Word")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGridHeaderList added, made(c.items, 0, 0);
    for (const TGridHeading& g : c.items) added.Add(g);
    for (TGridHeaderList* h : {&added, &made}) {
      EXPECT_EQ(h->GetDatum(0).caption, u"N");
      EXPECT_EQ(h->GetDatum(1).caption, u"Word");
      EXPECT_EQ(h->GetDatum(2).caption, u"Freq.");
      for (const int32_t none : {-1, 3, 7}) {
        EXPECT_EQ(h->GetDatum(none).caption, u"");
        EXPECT_EQ(h->GetDatum(none).true_col, none);
        EXPECT_EQ(h->GetDatum(none).kind, hkText);
        EXPECT_FALSE(h->PutDatum(heading(none, u"x")));
      }
      EXPECT_TRUE(h->PutDatum(heading(1, u"Type")));
      EXPECT_EQ(h->GetDatum(1).caption, u"Type");
      EXPECT_EQ(h->Count(), static_cast<int32_t>(c.items.size()));
    }
  }
  // Cleared, a list takes headings in place again.
  TGridHeaderList h;
  h.Add(heading(1, u"Word"));
  EXPECT_EQ(h.GetDatum(0).caption, u"");
  h.Clear();
  h.Add(heading(0, u"N"));
  EXPECT_EQ(h.GetDatum(0).caption, u"N");
  EXPECT_EQ(h.GetDatum(1).caption, u"");
}

}  // namespace
}  // namespace rt
