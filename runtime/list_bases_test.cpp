#include "runtime/list_bases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "tests/support/yield_clock.h"

namespace rt {
namespace {

int g_live_rows = 0;

class Row : public TCVBaseListObject {
 public:
  Row(TCVBaseDataClass* list, TCVBaseHolder* holder) : TCVBaseListObject(list, holder) { ++g_live_rows; }
  ~Row() override { --g_live_rows; }
  std::u16string MainWordOnly() const override { return word; }
  int32_t MainWordFrequency() const override { return freq; }
  void SetMainWord(const std::u16string& w) override { word = w; }
  bool ReadFromStream(platform::Stream&) override { return true; }  // the list's part is tested here
  bool SaveToStream(platform::Stream&) override { return true; }
  std::u16string word;
  int32_t freq = 0;
};

class List : public TCVSister {
 public:
  explicit List(TCVBaseHolder* h)
      : TCVSister(h, MakeRowOf<Row>, {TGridKind{6}, TListKind{0}, TListSignature{7}}) {}
  TCVFileFormat GetTextFormat() override { return OwnTextFormat(); }
  int64_t MinRowStreamBytes() const override { return 4; }
  int32_t AddWord(const std::u16string& w, int32_t f = 1) {
    auto r = std::make_unique<Row>(this, Patrao);
    r->word = w;
    r->freq = f;
    return Add(std::move(r));
  }
  Row* R(int32_t i) const { return static_cast<Row*>(Get(i)); }
  // Column 2 sorts on the frequency; the others on the words.
  TRowOrder ColumnOrder(int32_t, int32_t true_col) override {
    if (true_col != 2) return nullptr;
    return [](const TCVBaseListObject& a, const TCVBaseListObject& b) {
      return IntegerComparison(a.MainWordFrequency(), b.MainWordFrequency());
    };
  }
  std::vector<std::u16string> Words() const {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < EntryCount(); ++i) out.push_back(R(i) ? R(i)->word : u"-");
    return out;
  }
};

using Words = std::vector<std::u16string>;

class ListBasesTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(g_live_rows, 0) << "rows leaked or freed twice"; }
  TCVBaseHolder holder;
};

// Joined rows change hands when zapped and every row is freed exactly once,
// whatever the order in which heads and joined rows go.
// A list's grid kind, list type and signature cannot change places, nor
// come in as bare numbers; a row must say how it is stored.
static_assert(std::is_constructible_v<TListIdentity, TGridKind, TListKind, TListSignature>);
static_assert(!std::is_constructible_v<TListIdentity, TListKind, TGridKind, TListSignature>);
static_assert(!std::is_constructible_v<TListIdentity, TListSignature, TListKind, TGridKind>);
static_assert(!std::is_convertible_v<int32_t, TListSignature>);
static_assert(!std::is_convertible_v<TGridKind, TListKind>);
static_assert(std::is_abstract_v<TCVBaseListObject>);

TEST_F(ListBasesTest, JoinZapAndFreeingKeepOwnershipStraight) {
  {
    List l(&holder);
    for (auto w : {u"IS", u"BE", u"ARE", u"CAT", u"DOG"}) l.AddWord(w);
    EXPECT_TRUE(l.Join(1, 0, false));
    EXPECT_TRUE(l.Join(1, 2, false));
    EXPECT_FALSE(l.Join(1, 1, false));  // never under itself
    EXPECT_FALSE(l.Join(3, 0, false));  // already joined
    EXPECT_FALSE(l.Join(0, 3, false));  // not under a joined row
    EXPECT_EQ(l.TotalRowCount(), 3);
    l.DeleteOne(4, true);
    l.Zap(true);
    EXPECT_EQ(l.Words(), (Words{u"BE", u"CAT"}));
    EXPECT_EQ(l.R(0)->GetJoinCount(), 2);
    EXPECT_EQ(l.UndoList(), (std::vector<int32_t>{4}));
    EXPECT_EQ(g_live_rows, 4);  // DOG freed; IS and ARE live in BE
  }
  {  // Only the deleted rows go when joined rows are to stay rows: a deleted
     // form leaves its head, and the forms of a deleted head are rows again.
    List l(&holder);
    for (auto w : {u"GO", u"GOES", u"WENT", u"BE", u"IS", u"CAT"}) l.AddWord(w);
    ASSERT_TRUE(l.Join(0, 1, false));
    ASSERT_TRUE(l.Join(0, 2, false));
    ASSERT_TRUE(l.Join(3, 4, false));
    l.DeleteOne(2, true);
    l.DeleteOne(3, true);
    l.Zap(true, TCVBaseDataClass::TZapJoined::kStayRows);
    EXPECT_EQ(l.Words(), (Words{u"GO", u"GOES", u"IS", u"CAT"}));
    EXPECT_EQ(l.UndoList(), (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(l.R(0)->GetJoinCount(), 1);
    EXPECT_EQ(l.R(0)->GetJoinListAndDetails()[0], l.R(1));
    EXPECT_TRUE(l.R(1)->IsJoinedToAnother());
    EXPECT_FALSE(l.R(2)->IsJoinedToAnother());
    EXPECT_EQ(g_live_rows, 4);
  }
  {  // The list freed with joined rows still in it, the joined row first.
    List l(&holder);
    for (auto w : {u"IS", u"BE"}) l.AddWord(w);
    l.Join(1, 0, false);
  }
  {  // A head removed before its joined rows are zapped: they come back.
    List l(&holder);
    for (auto w : {u"BE", u"IS"}) l.AddWord(w);
    l.Join(0, 1, false);
    l.Remove(0);
    EXPECT_EQ(l.Words(), (Words{u"IS"}));
    EXPECT_FALSE(l.R(0)->IsJoinedToAnother());
  }
  {  // Taking over the joined row's own joins; undoing the joins.
    List l(&holder);
    for (auto w : {u"GO", u"WENT", u"GONE"}) l.AddWord(w);
    l.Join(1, 2, false);
    l.Join(0, 1, true);
    EXPECT_EQ(l.R(0)->GetJoinCount(), 2);
    l.Zap(false);
    EXPECT_EQ(l.EntryCount(), 1);
    l.TellLemmasNoLongerJoined(0);
    EXPECT_EQ(l.Words(), (Words{u"GO", u"GONE", u"WENT"}));
  }
  {  // Merging carries joined rows inside their heads; a head that owns a
     // joined row hands it on when it is joined under another head.
    List a(&holder), b(&holder);
    for (auto w : {u"GO", u"WENT"}) b.AddWord(w);
    b.Join(0, 1, false);
    ASSERT_TRUE(a.MergeWith(&b));
    EXPECT_EQ(a.Words(), (Words{u"GO"}));
    EXPECT_EQ(a.R(0)->GetJoinCount(), 1);
    EXPECT_EQ(g_live_rows, 2);
    a.AddWord(u"GOES");
    ASSERT_TRUE(a.Join(1, 0, true));
    EXPECT_EQ(a.R(1)->GetJoinCount(), 2);
    a.Zap(false);
    EXPECT_EQ(a.Words(), (Words{u"GOES"}));
    EXPECT_EQ(g_live_rows, 3);
    a.TellLemmasNoLongerJoined(0);
    EXPECT_EQ(a.Words(), (Words{u"GOES", u"WENT", u"GO"}));
    EXPECT_EQ(a.R(0)->GetJoinCount(), 0);
  }
}

TEST_F(ListBasesTest, MergeMovesRowsAndPutHandsBackTheOldRow) {
  List a(&holder), b(&holder);
  a.AddWord(u"A");
  b.AddWord(u"B");
  b.AddWord(u"C");
  ASSERT_TRUE(a.MergeWith(&b));
  EXPECT_EQ(a.Words(), (Words{u"A", u"B", u"C"}));
  EXPECT_EQ(b.EntryCount(), 0);
  EXPECT_EQ(a.R(1)->List(), &a);
  auto r = std::make_unique<Row>(&a, &holder);
  r->word = std::u16string(u"Z");
  TCVBaseListObject* z = r.get();
  TCVRowPtr old = a.Put(0, std::move(r));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(static_cast<Row*>(old.get())->word, u"A");
  EXPECT_EQ(g_live_rows, 4);
  old.reset();
  EXPECT_EQ(a.Words(), (Words{u"Z", u"B", u"C"}));
  EXPECT_EQ(g_live_rows, 3);
  // Out of range nothing changes and the row comes back.
  TCVRowPtr refused = a.Put(3, std::make_unique<Row>(&a, &holder));
  EXPECT_NE(refused, nullptr);
  refused.reset();
  EXPECT_EQ(g_live_rows, 3);
  EXPECT_EQ(a.Get(0), z);
  // Swapping two rows, one of them joined under the other.
  ASSERT_TRUE(a.Join(1, 2, false));
  EXPECT_TRUE(a.Exchange(1, 2));
  EXPECT_FALSE(a.Exchange(1, 3));
  EXPECT_EQ(a.Words(), (Words{u"Z", u"C", u"B"}));
  a.Zap(false);
  EXPECT_EQ(a.Words(), (Words{u"Z", u"B"}));
  EXPECT_EQ(a.R(1)->GetJoinCount(), 1);
}

TEST_F(ListBasesTest, SortLevelsAndDirections) {
  List l(&holder);
  const struct {
    const char16_t* w;
    int32_t f;
  } rows[] = {{u"b", 2}, {u"A", 2}, {u"c", 1}, {u"a", 3}};
  for (auto r : rows) l.AddWord(r.w, r.f);
  // Level 0 on frequency descending, level 1 on the word ascending.
  l.Set1Sort(0, 2, 0);
  l.SetSortAscending(0, false);
  l.Set1Sort(1, 1, 0);
  l.DoASort(2, 0, l.EntryCount() - 1);
  // "A" and "a" are equal without case; the stable sort keeps A before b.
  EXPECT_EQ(l.Words(), (Words{u"a", u"A", u"b", u"c"}));
  // Alphabetical without case: words equal but for case keep their order.
  l.DoAlphabeticalAscendingSort();
  EXPECT_EQ(l.Words(), (Words{u"a", u"A", u"b", u"c"}));
  l.SortSettings.case_sensitive = 1;
  l.DoAlphabeticalAscendingSort();
  const Words by_case = l.Words();
  EXPECT_NE(by_case[0], by_case[1]);
  EXPECT_EQ(by_case[2], u"b");
  // The alphabetical sort leaves the sort settings as they were.
  EXPECT_EQ(l.SortSettings.levels[0].true_col, 2);
  EXPECT_FALSE(l.GetSortAscending(0));
  // Toggling the same column flips it.
  l.Set1Sort(0, 1, 0);
  EXPECT_TRUE(l.GetSortAscending(0));
  l.Set1Sort(0, 1, 1);
  EXPECT_FALSE(l.GetSortAscending(0));
}

int g_sort_yields = 0;
int g_sort_stop_at = 0;
void SortYield(intptr_t) {
  if (++g_sort_yields == g_sort_stop_at) set_global_panic_state(2);
}

// A sort in a compute run ends at a stop asked at one of its yields, within
// a yield or two, the rows left each once and the list's last sort settings
// as they were; a list whose sorts go to their end, and a sort outside a
// run, are sorted whole whatever the stop state.
TEST_F(ListBasesTest, ARunsSortEndsAtAStopWithEveryRowOnce) {
  const cv_test::EveryYieldReachesTheHost every_yield;
  const cv_test::ScopedYieldProcess yields(&SortYield);
  List l(&holder);
  // Words in row order, frequencies in no order.
  for (int i = 0; i < 3000; ++i) {
    const std::string w = std::to_string(10000 + i);
    l.AddWord(std::u16string(w.begin(), w.end()), (i * 7919) % 3001);
  }
  std::vector<const TCVBaseListObject*> rows;
  for (int32_t i = 0; i < l.EntryCount(); ++i) rows.push_back(l.Get(i));
  std::sort(rows.begin(), rows.end());
  auto same_rows = [&] {
    std::vector<const TCVBaseListObject*> now;
    for (int32_t i = 0; i < l.EntryCount(); ++i) now.push_back(l.Get(i));
    std::sort(now.begin(), now.end());
    return now == rows;
  };
  auto by_frequency = [&] {
    for (int32_t i = 1; i < l.EntryCount(); ++i)
      if (l.R(i - 1)->freq > l.R(i)->freq) return false;
    return true;
  };
  l.Set1Sort(0, 2, 0);
  const TSortSettingsRec settings_before = l.LastSortSettings;
  // The unstopped sort's yields.
  set_global_panic_state(0);
  g_sort_yields = g_sort_stop_at = 0;
  {
    const TComputeRunScope run;
    l.DoASort(2, 0, l.EntryCount() - 1);
  }
  const int all = g_sort_yields;
  ASSERT_GT(all, 20);
  ASSERT_TRUE(by_frequency());
  for (int stop_at = 1; stop_at <= all; stop_at += all / 8) {
    SCOPED_TRACE("a stop at yield " + std::to_string(stop_at) + " of " + std::to_string(all));
    l.Set1Sort(0, 1, 0);
    l.DoASort(1, 0, l.EntryCount() - 1);  // outside a run: back to row order
    l.Set1Sort(0, 2, 0);
    l.LastSortSettings = settings_before;
    const TComputeRunScope run;
    g_sort_yields = 0;
    g_sort_stop_at = stop_at;
    l.DoASort(2, 0, l.EntryCount() - 1);
    EXPECT_LE(g_sort_yields - stop_at, 1) << "yields after the stop";
    EXPECT_TRUE(same_rows());
    EXPECT_FALSE(by_frequency());
    EXPECT_EQ(std::memcmp(&l.LastSortSettings, &settings_before, sizeof settings_before), 0);
  }
  // With the stop still asked for: a list whose sorts go to their end, and
  // a sort outside a run.
  ASSERT_NE(global_panic_state(), 0);
  g_sort_stop_at = 0;
  {
    const TComputeRunScope run;
    set_global_panic_state(2);
    l.SetSortsEndAtStop(false);
    l.DoASort(2, 0, l.EntryCount() - 1);
    l.SetSortsEndAtStop(true);
  }
  EXPECT_TRUE(by_frequency());
  l.Set1Sort(0, 1, 0);
  l.DoASort(1, 0, l.EntryCount() - 1);
  l.Set1Sort(0, 2, 0);
  set_global_panic_state(2);
  l.DoASort(2, 0, l.EntryCount() - 1);
  EXPECT_TRUE(by_frequency());
  EXPECT_TRUE(same_rows());
  set_global_panic_state(0);
}

TEST_F(ListBasesTest, FindersExactAndByPosition) {
  List l(&holder);
  for (auto w : {u"Going", u"ring", u"1,000", u"5th", u"undo", u"x12.5y"}) l.AddWord(w);
  EXPECT_EQ(l.Find_WordStr(u"GOING", false), 0);
  EXPECT_LT(l.Find_WordStr(u"GOING", true), 0);
  EXPECT_EQ(l.Find_WordStr(u"Going", true), 0);
  l.OpenFinderIndex();
  EXPECT_EQ(l.Find_WordStr(u"RING", false), 1);
  EXPECT_LT(l.Find_WordStr(u"rin", false), 0);
  l.CloseFinderIndex();

  const struct {
    const char16_t* pattern;
    bool at_start, at_end, number;
    std::vector<int32_t> rows;
  } cases[] = {
      {u"ING", false, true, false, {0, 1}},   // *ing
      {u"UN", true, false, false, {4}},       // un*
      {u"IN", false, false, false, {0, 1}},   // *in*
      {u"undo", true, true, false, {4}},      // the whole word
      {u"#", true, true, true, {2}},          // a number
      {u"#TH", true, true, true, {3}},        // a number then TH
      {u"#", true, false, true, {2, 3}},      // # followed by anything
      {u"#", false, false, true, {2, 3, 5}},  // a number anywhere
      {u"#Y", false, true, true, {5}},        // a number then Y at the end
  };
  for (const auto& c : cases) {
    std::vector<int32_t> found;
    for (int32_t i = 0; i < l.EntryCount(); ++i)
      if (l.Find_PosWordStr(c.pattern, false, c.at_start, c.at_end, c.number, i) >= 0) found.push_back(i);
    EXPECT_EQ(found, c.rows) << platform::ToUtf8(c.pattern);
  }
}

// The finder index of a list of many rows (a collation key per row) is made
// with yields to the host, and a stop asked for at one of them leaves it
// whole: every row is found through it, as the walk finds it.
int g_finder_yields = 0;
void StopAtTheThirdFinderYield(intptr_t) {
  if (++g_finder_yields == 3) rt::set_global_panic_state(2);
}

TEST_F(ListBasesTest, TheFinderIndexOfManyRowsYieldsAndAStopLeavesItWhole) {
  const cv_test::EveryYieldReachesTheHost every_yield;
  List l(&holder);
  constexpr int32_t kRows = 20000;
  auto word = [](int32_t i) { return u"w" + platform::FromUtf8(std::to_string(i * 7919 % kRows)); };
  for (int32_t i = 0; i < kRows; ++i) l.AddWord(word(i));
  g_finder_yields = 0;
  rt::SetYieldProcess(&StopAtTheThirdFinderYield, 0);
  l.OpenFinderIndex();
  rt::SetYieldProcess(nullptr, 0);
  EXPECT_GE(g_finder_yields, kRows / 256 - 1) << "the keys were made without yields";
  EXPECT_TRUE(rt::StopRequested());
  for (int32_t i = 0; i < kRows; ++i) ASSERT_EQ(l.Find_WordStr(word(i), false), i) << i;
  EXPECT_LT(l.Find_WordStr(u"w" + platform::FromUtf8(std::to_string(kRows)), false), 0);
  l.CloseFinderIndex();
  rt::set_global_panic_state(0);
}

// In a compute run a stop asked for while the index is made ends the making
// at its next yield: no index is open, and finds walk the list as before;
// a list whose sorts go to their end (one answered whole after a stop) makes
// its index whole.
TEST_F(ListBasesTest, ARunsStopEndsTheMakingOfTheFinderIndex) {
  const cv_test::EveryYieldReachesTheHost every_yield;
  List l(&holder);
  constexpr int32_t kRows = 20000;
  auto word = [](int32_t i) { return u"w" + platform::FromUtf8(std::to_string(i * 7919 % kRows)); };
  for (int32_t i = 0; i < kRows; ++i) l.AddWord(word(i));
  for (const bool ends_at_stop : {true, false}) {
    SCOPED_TRACE(ends_at_stop ? "ends at a stop" : "goes to its end");
    const rt::TComputeRunScope run;
    rt::set_global_panic_state(0);
    l.SetSortsEndAtStop(ends_at_stop);
    g_finder_yields = 0;
    rt::SetYieldProcess(&StopAtTheThirdFinderYield, 0);
    const bool opened = l.OpenFinderIndex();
    rt::SetYieldProcess(nullptr, 0);
    EXPECT_TRUE(rt::StopRequested());
    EXPECT_EQ(opened, !ends_at_stop);
    EXPECT_EQ(l.FinderIndexOpen(), !ends_at_stop);
    if (ends_at_stop)
      EXPECT_LE(g_finder_yields, 4) << "the index was made on after the stop";
    else
      EXPECT_GE(g_finder_yields, kRows / 256 - 1);
    for (int32_t i = 0; i < kRows; i += 97) ASSERT_EQ(l.Find_WordStr(word(i), false), i) << i;
    l.CloseFinderIndex();
    rt::set_global_panic_state(0);
  }
  l.SetSortsEndAtStop(true);
}

int64_t g_add_yields = 0, g_throw_at_yield = 0;
void CountOrThrow(intptr_t) {
  if (++g_add_yields == g_throw_at_yield) throw std::runtime_error("the host's method");
}

// A list of a quarter of a million rows moves to its larger block with the
// host called on the way (every clock reading yields here); a yield that
// throws there leaves every row in its place, and the row not added is freed.
TEST_F(ListBasesTest, AListOfManyRowsGrowsWithYieldsAndAThrowKeepsItsRows) {
  const cv_test::EveryYieldReachesTheHost every_yield;
  rt::SetYieldProcess(&CountOrThrow, 0);
  List l(&holder);
  constexpr int32_t kRows = 1 << 18;  // a block's size: the next row moves them
  std::vector<const TCVBaseListObject*> rows;
  for (int32_t i = 0; i < kRows; ++i) {
    l.AddWord(u"");
    rows.push_back(l.Get(i));
  }
  g_add_yields = 0;
  g_throw_at_yield = 5;
  EXPECT_THROW(l.AddWord(u"x"), std::runtime_error);
  ASSERT_EQ(l.EntryCount(), kRows);
  EXPECT_EQ(g_live_rows, kRows);
  for (int32_t i = 0; i < kRows; ++i) ASSERT_EQ(l.Get(i), rows[static_cast<size_t>(i)]) << i;
  g_add_yields = 0;
  g_throw_at_yield = 0;
  l.AddWord(u"x");
  EXPECT_GE(g_add_yields, 16) << "the move of 2^18 rows, in pieces";
  ASSERT_EQ(l.EntryCount(), kRows + 1);
  for (int32_t i = 0; i < kRows; ++i) ASSERT_EQ(l.Get(i), rows[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(l.R(kRows)->word, u"x");
  rt::SetYieldProcess(nullptr, 0);
}

// The finder index finds exactly the row the walk through the list finds:
// words that the collation holds equal though they are spelt apart (full
// width, a decomposed accent, sharp s), case, the first of equal rows.
TEST_F(ListBasesTest, FinderIndexFindsTheRowTheWalkFinds) {
  const std::u16string words[] = {u"Straße",
                                  u"STRASSE",
                                  u"strasse",
                                  u"\uFF41\uFF42\uFF43",
                                  u"abc",
                                  u"ABC",
                                  u"caf\u00E9",
                                  u"cafe\u0301",
                                  u"\u0130stanbul",
                                  u"istanbul",
                                  u"ISTANBUL",
                                  u"na\u00EFve",
                                  u"naive",
                                  u"abc",
                                  u"\u00C5ngstr\u00F6m",
                                  u"A\u030Angstro\u0308m"};
  const std::u16string others[] = {u"abcd", u"", u"caf", u"\uFF21\uFF22\uFF23", u"CAF\u00C9", u"STRASE"};
  for (const uint32_t lcid : {0x0409u, 0x0407u, 0x041Fu}) {
    List l(&holder);
    l.SetLCID(lcid);
    for (const auto& w : words) l.AddWord(w);
    std::vector<std::u16string> queries(std::begin(words), std::end(words));
    queries.insert(queries.end(), std::begin(others), std::end(others));
    for (const bool cs : {false, true}) {
      std::vector<int32_t> walked;
      for (const auto& q : queries) walked.push_back(l.Find_WordStr(q, cs));
      l.OpenFinderIndex();
      for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_EQ(l.Find_WordStr(queries[i], cs), walked[i])
            << platform::ToUtf8(queries[i]) << " lcid " << lcid << " case " << cs;
      l.CloseFinderIndex();
    }
    // The walk itself: the first of the rows the collation holds equal.
    EXPECT_EQ(l.Find_WordStr(u"ABC", false), 3);
    EXPECT_EQ(l.Find_WordStr(u"ABC", true), 5);
  }
}

TEST_F(ListBasesTest, PalavraSplitsTagsFromTheWord) {
  const struct {
    const char16_t *in, *prefix, *word, *suffix;
  } cases[] = {
      {u"<b>go</b>", u"<b>", u"go", u"</b>"}, {u"go", u"", u"go", u""},
      {u"<i><b>go", u"<i><b>", u"go", u""},   {u"a<b", u"", u"a<b", u""},
      {u"<unclosed", u"", u"<unclosed", u""},
  };
  for (const auto& c : cases) {
    std::u16string p, w, s;
    PalavraFromString(c.in, p, w, s);
    EXPECT_EQ(p, c.prefix);
    EXPECT_EQ(w, c.word);
    EXPECT_EQ(s, c.suffix);
  }
}

TEST_F(ListBasesTest, BasePartRewritesTheStoredCountAndChecksWhatItReads) {
  List l(&holder);
  l.SetVersionNumber(24);
  l.StoredListInfo.Set(slHasAffixes, true);
  l.AddWord(u"a");
  l.AddWord(u"b");
  platform::MemoryStream s;
  ASSERT_TRUE(l.TCVBaseDataClass::SaveToStream(s).ok());
  const std::vector<uint8_t> tail(20, 0);  // room for the rows
  s.Write(tail.data(), tail.size());
  l.StoredListInfo.StoredCount = 1;
  ASSERT_TRUE(l.StoredListInfo.ResaveEntries(s));
  EXPECT_EQ(s.Position(), s.Size());

  List back(&holder);
  platform::MemoryStream in(s.bytes());
  ASSERT_TRUE(back.TCVBaseDataClass::ReadFromStream(in).ok());
  EXPECT_EQ(back.GetVersionNumber(), 24);
  EXPECT_EQ(back.StoredListInfo.StoredCount, 1);
  EXPECT_TRUE(back.StoredListInfo.Has(slHasAffixes));

  // More rows than bytes left: refused, nothing taken over.
  auto bytes = s.bytes();
  const int32_t many = 1000;
  std::memcpy(bytes.data() + 9, &many, 4);
  List refused(&holder);
  platform::MemoryStream in2(bytes);
  EXPECT_FALSE(refused.TCVBaseDataClass::ReadFromStream(in2).ok());
  EXPECT_EQ(refused.GetVersionNumber(), 0);
}

TEST_F(ListBasesTest, BoundSearchComparisonsReplaceTheWordComparison) {
  List l(&holder);
  for (auto w : {u"a", u"bb", u"ccc"}) l.AddWord(w);
  // Find by length instead of by word.
  l.SetSearchComparison([](TCVBaseListObject* r, const std::u16string& w) {
    return static_cast<int>(r->MainWordOnly().size()) - static_cast<int>(w.size());
  });
  l.OpenFinderIndex();
  EXPECT_EQ(l.Find_WordStr(u"xy", false), 1);
  l.CloseFinderIndex();
  l.SetPosComparison([](TCVBaseListObject* r, const std::u16string& w, bool, bool, bool, bool) {
    return r->MainWordOnly().size() > w.size();
  });
  EXPECT_EQ(l.Find_PosWordStr(u"x", false, true, true, false, 0), -1);
  EXPECT_EQ(l.Find_PosWordStr(u"x", false, true, true, false, 2), 2);
}

TEST_F(ListBasesTest, LemmaInfoLinesAndCategories) {
  class JoiningList : public List {
   public:
    using List::List;
    void AddJoinedWordDataToStringlist(int32_t row, TStringList& out) override {
      for (auto* j : Get(row)->GetJoinListAndDetails())
        out.push_back({j->MainWordOnly(), j->MainWordFrequency()});
    }
  };
  JoiningList l(&holder);
  l.AddWord(u"GO", 5);
  l.AddWord(u"WENT", 2);
  l.Join(0, 1, false);
  TStringList lines;
  l.PopulateAStringlistWithLemmaInfo(0, lines, true, true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, u"[1] GO");
  EXPECT_EQ(lines[1].text, u"[2] WENT");
  EXPECT_EQ(lines[1].object, 2);
  l.SetACategoryString(0, u"verb");
  l.Get(0)->SetCategoryColour(0xFF);
  EXPECT_EQ(l.GetACategoryString(0), u"verb");
  EXPECT_EQ(l.CategoryWithColourAsString(0), u"verb|000000FF");
  EXPECT_EQ(l.GetACategoryString(7), u"");
}

TEST(GridHeadingsTest, HeadingsChangeByTrueColumn) {
  const TColumnTable table = {{u"N", hkNumber},     {u"Word", hkText}, {u"Freq.", hkNumber},
                              {u"Texts", hkNumber}, {u"%", hkPercent}, {u"Set", hkSet}};
  TGridHeaderList h = table.Headings(0);
  EXPECT_TRUE(h.IsASetColumn(5));
  EXPECT_FALSE(h.IsASetColumn(4));
  EXPECT_TRUE(h.GetDatum(h.Count()).caption.empty());
  TGridHeading d = h.GetDatum(2);
  d.visible = false;
  EXPECT_TRUE(h.PutDatum(d));
  EXPECT_FALSE(h.GetDatum(2).visible);
  h.SetOutputCase(3);
  EXPECT_EQ(h.GetDatum(5).output_case, 3);
  d.true_col = 99;
  EXPECT_FALSE(h.PutDatum(d));
}

}  // namespace
}  // namespace rt
