#include "engine/concordance/conc_clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/concordance/conc_patterns.h"
#include "engine/concordance/line_words.h"
#include "platform/char_types.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/string_stream.h"
#include "tests/support/conc_test_lines.h"
#include "tests/support/frees_between_yields.h"
#include "tests/support/settings_block.h"
#include "tests/support/yield_clock.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

using testlines::Holder;
using testlines::LineOf;
using testlines::Tok;

class ClusterTest : public ::testing::Test {
 protected:
  void Add(const TConcordEntryRec& r) { lines.Add(TConcordanceEntry::Create(&lines, r.Clone())); }
  std::map<std::u16string, int32_t> Counts() const {
    std::map<std::u16string, int32_t> m;
    for (int32_t i = 0; i < clusters.EntryCount(); ++i)
      m[clusters.Row(i)->line] = clusters.Row(i)->data.frequency;
    return m;
  }
  TClusterData Find(const std::u16string& t) const {
    for (int32_t i = 0; i < clusters.EntryCount(); ++i)
      if (clusters.Row(i)->line == t) return clusters.ClusterData(i);
    return {};
  }
  Holder holder;
  TConcordanceList lines{&holder};
  TConcordanceClusterList clusters{&holder, &lines};
};

// The n-grams of one line counted straight from its tokens: every run of n
// tokens whose positions lie in [50 - left, 50 + right) (50 + right itself
// never ends a cluster), and where no token but the last has a boundary at
// or above stop (stop 0: every boundary stops).
void ReferenceCount(const std::vector<Tok>& toks, int32_t hit, const TClusterComputeSettings& st,
                    std::map<std::u16string, int32_t>& out) {
  const int32_t lo = 50 - st.to_left, hi = 50 + st.to_right;
  for (size_t s = 0; s < toks.size(); ++s) {
    for (int32_t n = st.n_min; n <= st.n_max; ++n) {
      if (n <= 0 || s + static_cast<size_t>(n) > toks.size()) continue;
      const int32_t first = 50 + static_cast<int32_t>(s) - hit, last = first + n - 1;
      if (first < lo || last >= hi) continue;
      std::u16string text;
      bool ok = true;
      for (int32_t k = 0; k < n; ++k) {
        const Tok& t = toks[s + static_cast<size_t>(k)];
        if (k < n - 1 && t.barrier != 0 && t.barrier >= st.stop_at) ok = false;
        if (!text.empty()) text += u' ';
        text += st.case_sensitive ? t.word : platform::ToUpper(t.word);
      }
      if (ok) ++out[text];
    }
  }
}

TEST_F(ClusterTest, CountsMatchAnIndependentNGramCountOverRandomLines) {
  const std::vector<std::u16string> vocab = {u"the", u"The", u"cat", u"sat", u"on",
                                             u"mat", u"a",   u"dog", u"x9"};
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    lines.Clear();
    TClusterComputeSettings st;
    st.n_min = 1 + static_cast<int32_t>(rng() % 3);
    st.n_max = st.n_min + static_cast<int32_t>(rng() % 3) - (round == 3 ? 2 : 0);
    st.to_left = static_cast<int32_t>(rng() % 7);
    st.to_right = static_cast<int32_t>(rng() % 7);
    st.min_freq = 1 + static_cast<int32_t>(rng() % 3);
    st.stop_at = static_cast<uint8_t>(rng() % 4);
    st.case_sensitive = rng() % 2;
    std::map<std::u16string, int32_t> ref;
    for (int li = 0; li < 30; ++li) {
      std::vector<Tok> toks(4 + rng() % 12);
      for (Tok& t : toks) {
        t.word = vocab[rng() % vocab.size()];
        const unsigned b = rng() % 10;
        t.barrier = b < 6 ? 0 : static_cast<uint8_t>(b - 5);
      }
      const int32_t hit = static_cast<int32_t>(rng() % toks.size());
      const bool deleted = li % 9 == 4;
      Add(LineOf(toks, hit));
      if (deleted)
        lines.Row(lines.EntryCount() - 1)->SetDeleted(true);
      else
        ReferenceCount(toks, hit, st, ref);
    }
    for (auto it = ref.begin(); it != ref.end();)
      it = it->second < st.min_freq ? ref.erase(it) : std::next(it);
    EXPECT_EQ(clusters.ComputeClusters(lines, st), !ref.empty()) << round;
    EXPECT_EQ(Counts(), ref) << "round " << round;
    // Most frequent first; equal frequencies in code-unit order of their texts.
    std::vector<std::pair<int32_t, std::u16string>> order;
    for (const auto& [text, freq] : ref) order.emplace_back(-freq, text);
    std::sort(order.begin(), order.end());
    std::vector<std::pair<int32_t, std::u16string>> got;
    for (int32_t i = 0; i < clusters.EntryCount(); ++i)
      got.emplace_back(-clusters.Row(i)->data.frequency, clusters.Row(i)->line);
    EXPECT_EQ(got, order) << "round " << round;
    for (int32_t i = 0; i < clusters.EntryCount(); ++i) {
      const auto& t = clusters.Row(i)->line;
      EXPECT_EQ(clusters.Row(i)->data.cluster_length, 1 + std::count(t.begin(), t.end(), u' '));
    }
  }
}

TEST_F(ClusterTest, BoundariesWindowEdgesAndSizes) {
  struct Case {
    const char16_t* line;
    int32_t n_min, n_max, left, right;
    uint8_t stop_at;
    std::map<std::u16string, int32_t> want;
  };
  const Case cases[] = {
      // A sentence end after the third word: the 4-word run is rejected, the
      // 3-word run ending there is kept.
      {u"*a b c. d", 3, 4, 0, 5, 2, {{u"A B C", 1}}},
      // Stop level 3: a sentence end does not stop; a paragraph would.
      {u"*a b c. d", 4, 4, 0, 5, 3, {{u"A B C D", 1}}},
      // Stop level 0: every boundary inside a cluster stops it; one after its
      // last word does not.
      {u"*a b c. d", 4, 4, 0, 5, 0, {}},
      {u"*a b c. d", 3, 3, 0, 5, 0, {{u"A B C", 1}}},
      {u"*a b, c d", 2, 2, 0, 5, 0, {{u"A B", 1}, {u"C D", 1}}},
      // Window 5 and 5: positions 45 to 54; 44 and 55 are never in a cluster.
      {u"o p q r s t *h u v w x y z",
       1,
       1,
       5,
       5,
       0,
       {{u"P", 1},
        {u"Q", 1},
        {u"R", 1},
        {u"S", 1},
        {u"T", 1},
        {u"H", 1},
        {u"U", 1},
        {u"V", 1},
        {u"W", 1},
        {u"X", 1}}},
      {u"t *h u v w x y z", 2, 2, 1, 5, 2, {{u"T H", 1}, {u"H U", 1}, {u"U V", 1}, {u"V W", 1}, {u"W X", 1}}},
      // Clusters need not hold the search word (with 0 to the right the hit
      // is the window's right edge, so in none).
      {u"p q *h", 2, 2, 2, 0, 0, {{u"P Q", 1}}},
      {u"p q *h r", 2, 2, 2, 1, 0, {{u"P Q", 1}, {u"Q H", 1}}},
      // Maximum below minimum: nothing.
      {u"*a b c", 3, 2, 0, 5, 0, {}},
  };
  for (const Case& c : cases) {
    lines.Clear();
    Add(LineOf(c.line));
    TClusterComputeSettings st;
    st.n_min = c.n_min, st.n_max = c.n_max, st.to_left = c.left, st.to_right = c.right, st.min_freq = 1;
    st.stop_at = c.stop_at;
    clusters.ComputeClusters(lines, st);
    EXPECT_EQ(Counts(), c.want) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
  }
}

TEST_F(ClusterTest, RelatedClustersMatchWholeWordsAndListEachItemOnce) {
  // "of the" x3 lies inside "end of the" x2 and "of the day" x2; "he" does
  // not lie inside "the" as a word; "the d" is no cluster.
  for (int i = 0; i < 2; ++i) Add(LineOf(u"*end of the day"));
  Add(LineOf(u"*of the year"));
  TClusterComputeSettings st;
  st.n_min = 2, st.n_max = 3, st.to_left = 0, st.to_right = 5, st.min_freq = 2;
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  EXPECT_EQ(Find(u"OF THE").frequency, 3);
  EXPECT_EQ(Find(u"OF THE").related_line, u"END OF THE\t2,OF THE DAY\t2");
  EXPECT_EQ(Find(u"END OF THE").related_line, u"OF THE\t3,END OF\t2");
  EXPECT_EQ(Find(u"THE DAY").related_line, u"OF THE DAY\t2");

  // "of the" (x2) against "of their" (x2): a substring, not whole words.
  lines.Clear();
  for (int i = 0; i < 2; ++i) Add(LineOf(u"*of the"));
  for (int i = 0; i < 2; ++i) Add(LineOf(u"*of their own"));
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  EXPECT_EQ(Find(u"OF THE").related_line, u"");
  EXPECT_EQ(Find(u"OF THEIR OWN").related_line, u"OF THEIR\t2,THEIR OWN\t2");

  // A single size: no related clusters at all.
  st.n_min = st.n_max = 2;
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  for (int32_t i = 0; i < clusters.EntryCount(); ++i) EXPECT_EQ(clusters.Row(i)->related_line, u"");
  // The column shows bracketed numbers.
  lines.Clear();
  for (int i = 0; i < 12; ++i) Add(LineOf(u"*of the day"));
  st.n_max = 3;
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  int32_t row = 0;
  while (clusters.Row(row)->line != u"OF THE") ++row;
  int32_t r = row;
  EXPECT_EQ(clusters.DrawgridDataRec(5, r, kClusterGridKind).text, u"OF THE DAY (12)");
  r = row;
  EXPECT_EQ(clusters.DrawgridDataRec(1, r, kClusterGridKind).text, u"OF THE");
  EXPECT_EQ(clusters.NumericalData(2, row).value, 12);
  EXPECT_EQ(clusters.NumericalData(4, row).value, 2);
  EXPECT_EQ(clusters.NumericalData(0, row).value, row + 1);
}

// Thousands of clusters are finished with paced yields: the host is called
// while the list of clusters fills, and the list is the one a run without
// yields makes.
const TConcordanceClusterList* g_filling = nullptr;
int32_t g_filled = 0;
int g_calls_while_filling = 0;
void CountCallsWhileFilling(intptr_t) {
  const int32_t n = g_filling->EntryCount();
  if (n > 0 && n < g_filled) ++g_calls_while_filling;
}

TEST_F(ClusterTest, ManyClustersAreListedWithYields) {
  for (int li = 0; li < 700; ++li) {
    std::vector<Tok> toks(12);
    for (size_t k = 0; k < toks.size(); ++k)
      toks[k].word = u"w" + platform::FromUtf8(std::to_string(li) + "x" + std::to_string(k));
    Add(LineOf(toks, 6));
  }
  TClusterComputeSettings st;
  st.n_min = 2, st.n_max = 2, st.to_left = 5, st.to_right = 5, st.min_freq = 1;
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  const std::map<std::u16string, int32_t> unyielded = Counts();
  g_filled = clusters.EntryCount();
  ASSERT_GT(g_filled, 5000);
  {
    const cv_test::EveryYieldReachesTheHost every_yield;
    g_filling = &clusters;
    g_calls_while_filling = 0;
    rt::SetYieldProcess(&CountCallsWhileFilling, 0);
    EXPECT_TRUE(clusters.ComputeClusters(lines, st));
    rt::SetYieldProcess(nullptr, 0);
  }
  EXPECT_GE(g_calls_while_filling, g_filled / 256 - 1);
  EXPECT_EQ(Counts(), unyielded);
}

// Taking the count apart is paced too: with a least frequency above every
// count no cluster is kept, nothing is sorted or listed, and the host is still
// called in proportion to the clusters taken apart. A stop asked for at the
// strongest level at the first yield of the finish ends it: no rows, no sort,
// and only the rest of the count is taken apart (with its yields).
class ClusterFinishTest : public ClusterTest {
 protected:
  void SetUp() override {
    for (int li = 0; li < 700; ++li) {
      std::vector<Tok> toks(12);
      for (size_t k = 0; k < toks.size(); ++k)
        toks[k].word = u"w" + platform::FromUtf8(std::to_string(li) + "x" + std::to_string(k));
      Add(LineOf(toks, 6));
    }
    st.n_min = 2, st.n_max = 2, st.to_left = 5, st.to_right = 5, st.min_freq = 1;
  }
  // The clusters of every line counted, not yet finished.
  TClusterCountPtr Counted() {
    TClusterCountPtr run = clusters.StartClusters(lines, st);
    TWordsOfOneList words(lines);
    for (int32_t i = 0; i < lines.EntryCount(); ++i) {
      words.SetLine(lines.Row(i)->fData);
      clusters.ClustersOfLine(*run, lines.Row(i)->fData, words);
    }
    return run;
  }
  TClusterComputeSettings st;
};
int64_t g_finish_yields = 0, g_finish_stop_at = 0;
void CountFinishYields(intptr_t) {
  if (++g_finish_yields == g_finish_stop_at) rt::set_global_panic_state(2);
}
TEST_F(ClusterFinishTest, TakingTheCountApartYieldsAndAStopEndsTheFinish) {
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  const int64_t n = clusters.EntryCount();  // every cluster is met once
  ASSERT_GT(n, 5000);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "none kept");
    st.min_freq = stop ? 1 : 2;
    TClusterCountPtr run = Counted();
    const cv_test::EveryYieldReachesTheHost every_yield;
    struct Restore {
      ~Restore() {
        rt::SetYieldProcess(nullptr, 0);
        rt::set_global_panic_state(0);
      }
    } restore;
    g_finish_yields = 0;
    g_finish_stop_at = stop ? 1 : 0;
    rt::SetYieldProcess(&CountFinishYields, 0);
    EXPECT_FALSE(clusters.FinishClusters(*run));
    EXPECT_EQ(clusters.EntryCount(), 0);
    EXPECT_GE(g_finish_yields, n / 256 - 1);
    EXPECT_LE(g_finish_yields, n / 256 + 2);
  }
}

// Every cluster kept (least frequency 1): the sorts' comparisons are paced
// steps too, so the host is called at least once per 256 of the fewest
// comparisons a sort of them can make (log2 of n!), besides the clusters
// taken apart and listed; a stop asked for in the first sort ends the finish
// with no rows, the comparisons left undone, and the clusters kept go with
// yields.
int64_t g_sort_yields = 0, g_sort_stop_at = 0, g_sort_after_stop = 0;
void CountSortYields(intptr_t) {
  ++g_sort_yields;
  if (g_sort_stop_at > 0 && g_sort_yields > g_sort_stop_at) ++g_sort_after_stop;
  if (g_sort_yields == g_sort_stop_at) rt::set_global_panic_state(2);
}
TEST_F(ClusterFinishTest, TheSortsYieldAndAStopInThemFreesTheKeptClustersWithYields) {
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  const std::map<std::u16string, int32_t> unyielded = Counts();
  const int64_t n = clusters.EntryCount();
  ASSERT_GT(n, 5000);
  const double log2_n = std::log2(static_cast<double>(n));
  const int64_t fewest_comparisons =
      static_cast<int64_t>(std::lgamma(static_cast<double>(n) + 1) / std::log(2.0));
  const struct {
    const char* name;
    int64_t stop_at;  // 0: no stop
  } cases[] = {
      {"no stop", 0},
      // The count is taken apart in about n / 256 yields; the sort by text
      // takes hundreds more.
      {"a stop in the sort", n / 256 + 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TClusterCountPtr run = Counted();
    const cv_test::EveryYieldReachesTheHost every_yield;
    const cv_test::ScopedYieldProcess yields(&CountSortYields);
    g_sort_yields = g_sort_after_stop = 0;
    g_sort_stop_at = c.stop_at;
    const bool made = clusters.FinishClusters(*run);
    if (c.stop_at == 0) {
      EXPECT_TRUE(made);
      EXPECT_EQ(Counts(), unyielded);
      // Taken apart, sorted by text (at least log2 n! comparisons), sorted
      // stably by frequency (at least n - 1) and listed.
      EXPECT_GE(g_sort_yields, (n + fewest_comparisons + n - 1 + n) / 256 - 3);
      EXPECT_LE(g_sort_yields, static_cast<int64_t>((3 * n + 3 * n * log2_n) / 256) + 4);
    } else {
      EXPECT_FALSE(made);
      EXPECT_EQ(clusters.EntryCount(), 0);
      ASSERT_GE(g_sort_yields, c.stop_at) << "the finish ended before the stop";
      // The kept clusters go one paced step each; the sorts do no more.
      EXPECT_GE(g_sort_after_stop, n / 256 - 2);
      EXPECT_LE(g_sort_after_stop, n / 256 + 3);
    }
  }
}

// A list of thousands of clusters whose texts are blocks of their own goes
// with yields wherever it goes: taken from the count as it is finished, freed
// when the clusters are computed again and when the list itself goes. No
// stretch between two of the host's calls frees more than a few paced
// steps' worth.
TEST(ClusterFrees, TheCountAndTheListGoWithYields) {
  Holder holder;
  TConcordanceList lines{&holder};
  for (int li = 0; li < 700; ++li) {
    std::vector<Tok> toks(12);
    for (size_t k = 0; k < toks.size(); ++k)
      toks[k].word = u"cluster_word_" + platform::FromUtf8(std::to_string(li) + "_" + std::to_string(k));
    lines.Add(TConcordanceEntry::Create(&lines, LineOf(toks, 6).Clone()));
  }
  TClusterComputeSettings st;
  st.n_min = 2, st.n_max = 2, st.to_left = 5, st.to_right = 5, st.min_freq = 1;
  const struct {
    const char* what;
    std::function<void(std::unique_ptr<TConcordanceClusterList>&)> step;
  } steps[] = {
      {"computed",
       [&](auto& list) { EXPECT_GT(list->ComputeClusters(lines, st) ? list->EntryCount() : 0, 5000); }},
      {"computed again", [&](auto& list) { EXPECT_TRUE(list->ComputeClusters(lines, st)); }},
      {"the list goes", [](auto& list) { list.reset(); }},
  };
  auto list = std::make_unique<TConcordanceClusterList>(&holder, &lines);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    cv_test::FreesBetweenHostCalls frees;
    s.step(list);
    frees.Close();
    EXPECT_LE(frees.Most(), 3000u) << "after host call " << frees.MostAfterCall() << " of " << frees.Calls();
  }
}

TEST_F(ClusterTest, EmptyConcordanceAndStopRequest) {
  TClusterComputeSettings st;
  st.min_freq = 1;
  EXPECT_FALSE(clusters.ComputeClusters(lines, st));
  EXPECT_EQ(clusters.EntryCount(), 0);
  Add(LineOf(u"*a b c"));
  Add(LineOf(u"*d e f"));
  rt::set_global_panic_state(2);
  EXPECT_FALSE(clusters.ComputeClusters(lines, st));
  rt::set_global_panic_state(1);  // below 2 the lines are still counted
  EXPECT_TRUE(clusters.ComputeClusters(lines, st));
  rt::set_global_panic_state(0);
}

TEST(ClusterTextForms, BracketsAndTabsBothWays) {
  const struct {
    std::u16string tabbed, bracketed;
  } cases[] = {
      {u"text\t12", u"text (12)"},
      {u"a b\t3,c\t12", u"a b (3),c (12)"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TabbedNumbersToBracketedNumbers(c.tabbed), c.bracketed);
    EXPECT_EQ(BracketedNumbersToTabbed(c.bracketed), c.tabbed);
  }
  EXPECT_EQ(BracketedNumbersToTabbed(u"no number (x)"), u"no number (x)");
  EXPECT_EQ(BracketedNumbersToTabbed(u"plain"), u"plain");
  EXPECT_TRUE(HoldsAsWholeWords(u"end of the day", u"of the"));
  EXPECT_FALSE(HoldsAsWholeWords(u"end of theday", u"of the"));
  EXPECT_FALSE(HoldsAsWholeWords(u"fof the", u"of the"));
  EXPECT_TRUE(HoldsAsWholeWords(u"x of the of them", u"of the"));
}

class ClusterStreamTest : public ClusterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClusterStreamTest, RoundTripEveryCutAndOldForms) {
  const bool unicode = GetParam();
  lines.SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
  for (int i = 0; i < 3; ++i) Add(LineOf(u"*of the day"));
  Add(LineOf(u"*of the caf\u00e9"));
  TClusterComputeSettings st;
  st.n_min = 1, st.n_max = 3, st.min_freq = 1;
  st.case_sensitive = true;
  ASSERT_TRUE(clusters.ComputeClusters(lines, st));
  const std::u16string first = clusters.Row(0)->line;
  clusters.Row(0)->SetCategory(u"set");
  platform::MemoryStream ms;
  ASSERT_TRUE(clusters.SaveToStream(ms).ok());
  const std::vector<uint8_t> bytes = ms.bytes();

  TConcordanceClusterList back(&holder, &lines);
  platform::MemoryStream in(bytes);
  ASSERT_TRUE(back.ReadFromStream(in).ok());
  ASSERT_EQ(back.EntryCount(), clusters.EntryCount());
  // Rows may come back in the list's sort order: compare them by text.
  std::map<std::u16string, TClusterData> want, got;
  for (int32_t i = 0; i < back.EntryCount(); ++i) {
    want[clusters.ClusterData(i).line] = clusters.ClusterData(i);
    got[back.ClusterData(i).line] = back.ClusterData(i);
  }
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [text, a] : want) {
    const TClusterData& b = got[text];
    EXPECT_EQ(b.frequency, a.frequency) << b.line.size();
    EXPECT_EQ(b.cluster_length, a.cluster_length);
    EXPECT_EQ(b.related_line, a.related_line);
  }
  for (int32_t i = 0; i < back.EntryCount(); ++i)
    EXPECT_EQ(back.GetACategoryString(i), back.Row(i)->line == first ? u"set" : u"");
  EXPECT_EQ(back.HighestFreqSeen, 4);
  EXPECT_EQ(back.LowestFreqSeen, 1);

  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TConcordanceClusterList part(&holder, &lines);
    platform::MemoryStream pin(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut)));
    EXPECT_FALSE(part.ReadFromStream(pin).ok()) << cut;
  }
}
INSTANTIATE_TEST_SUITE_P(Forms, ClusterStreamTest, ::testing::Values(true, false));

// The rows of both lists counted from the lines keep their texts in the
// lines' form: an 8-bit list (code page 1252 here) keeps only what its code
// page holds, a Unicode list the whole text; the saved rows take the form.
TEST_F(ClusterTest, RowsOfTheLineListsKeepTheLinesTextForm) {
  const std::u16string asked = u"caf\u00e9 \u4e2d";
  TPatternsList patterns{&holder, &lines};
  struct List {
    const char* name;
    std::function<bool()> compute;
    // The first row's own text (a pattern's centre word), set and read back.
    std::function<void(const std::u16string&)> set;
    std::function<std::u16string()> get;
    std::function<bool(platform::Stream&)> save;
  };
  const List lists[] = {
      {"clusters",
       [&] {
         TClusterComputeSettings st;
         st.n_min = 1, st.n_max = 1, st.min_freq = 1;
         return clusters.ComputeClusters(lines, st) && clusters.EntryCount() > 0;
       },
       [&](const std::u16string& t) { clusters.Row(0)->SetAWordAsString(0, 1, t); },
       [&] { return clusters.Row(0)->GetAWordAsString(0, 1); },
       [&](platform::Stream& out) { return clusters.Row(0)->SaveToStream(out); }},
      {"patterns",
       [&] {
         TPatternComputeSettings st;
         st.min_length = 0;
         return patterns.ComputePatterns(lines, st) && patterns.EntryCount() > 0;
       },
       [&](const std::u16string& t) { patterns.Row(0)->SetAWordAsString(0, 5, t); },
       [&] { return patterns.Row(0)->GetAWordAsString(0, 5); },
       [&](platform::Stream& out) { return patterns.Row(0)->SaveToStream(out); }},
  };
  for (const bool unicode : {true, false}) {
    for (const List& l : lists) {
      SCOPED_TRACE(std::string(l.name) + (unicode ? " unicode" : " 8-bit"));
      lines.Clear();
      lines.SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
      Add(LineOf(u"*word"));
      ASSERT_TRUE(l.compute());
      l.set(asked);
      const std::u16string kept = l.get();
      if (unicode) {
        EXPECT_EQ(kept, asked);
      } else {
        EXPECT_NE(kept, asked);
        EXPECT_EQ(kept.substr(0, 5), asked.substr(0, 5));
      }
      // The saved row holds one byte a letter in an 8-bit list, two in a
      // Unicode one: "caf" and the accented letter as the form writes them.
      platform::MemoryStream ms;
      ASSERT_TRUE(l.save(ms));
      const std::vector<uint8_t>& bytes = ms.bytes();
      const std::vector<uint8_t> want = unicode ? std::vector<uint8_t>{'c', 0, 'a', 0, 'f', 0, 0xE9, 0}
                                                : std::vector<uint8_t>{'c', 'a', 'f', 0xE9, ' '};
      EXPECT_NE(std::search(bytes.begin(), bytes.end(), want.begin(), want.end()), bytes.end());
    }
  }
}

TEST_F(ClusterTest, OldRowFormsAndLengthsAfterReading) {
  lines.SetTextFormat(rt::kTextFormatUnicode);
  // A row of the current form with an old bracketed related line and a
  // stored length that disagrees with its text.
  platform::MemoryStream ms;
  ms.WriteValue<int32_t>(5);
  rt::WriteAString(ms, u"of the day", true);
  ms.WriteValue<int32_t>(9);
  rt::WriteAString(ms, u"of the (12),the day (7)", true);
  clusters.SetVersionNumber(11);
  TConcordanceClusterEntry row(&clusters, &holder);
  platform::MemoryStream in(ms.bytes());
  ASSERT_TRUE(row.ReadFromStream(in));
  EXPECT_EQ(row.related_line, u"of the\t12,the day\t7");
  EXPECT_EQ(row.data.cluster_length, 9);

  // Version 10: frequency and text only.
  clusters.SetVersionNumber(10);
  platform::MemoryStream old;
  old.WriteValue<int32_t>(3);
  rt::WriteAString(old, u" a b c ", true);
  TConcordanceClusterEntry oldrow(&clusters, &holder);
  platform::MemoryStream oin(old.bytes());
  ASSERT_TRUE(oldrow.ReadFromStream(oin));
  EXPECT_EQ(oldrow.data.frequency, 3);
  EXPECT_EQ(oldrow.data.cluster_length, 0);

  auto r = std::make_unique<TConcordanceClusterEntry>(&clusters, &holder);
  r->line = u" a b c ";
  r->data.cluster_length = 7;
  clusters.Add(std::move(r));
  clusters.SetClusterLengths();
  EXPECT_EQ(clusters.Row(0)->data.cluster_length, 3);
}

TEST_F(ClusterTest, PositionFindsTestTheClusterUpperCasedWhileTheSearchIgnoresCase) {
  for (const char16_t* text : {u"of the day", u"In The Beginning"}) {
    auto r = std::make_unique<TConcordanceClusterEntry>(&clusters, &holder);
    r->line = text;
    clusters.Add(std::move(r));
  }
  // The search ignores case, so a cluster is upper-cased before it is
  // tested, even against a pattern tested case-sensitively.
  EXPECT_EQ(clusters.Find_PosWordStr(u"OF THE", true, true, false, false, 0), 0);
  EXPECT_EQ(clusters.Find_PosWordStr(u"of the", true, true, false, false, 0), -1);
  EXPECT_EQ(clusters.Find_PosWordStr(u"THE DAY", true, false, true, false, 0), 0);
  EXPECT_EQ(clusters.Find_PosWordStr(u"THE", true, true, false, false, 0), -1);  // not at the start
  EXPECT_EQ(clusters.Find_PosWordStr(u"BEGIN", true, false, false, false, 1), 1);
}

}  // namespace
}  // namespace cv
