#include "engine/concordance/general_plot_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "platform/stream.h"
#include "tests/support/yield_clock.h"

namespace cv {
namespace {

TGeneralPlotDataList ListOf(int32_t words, int32_t divisions, const std::vector<int32_t>& positions) {
  TGeneralPlotDataList l(words, divisions);
  for (int32_t p : positions) l.Add({p, {}});
  return l;
}

// Juilland's D written out from its definition, as a reference.
double JuillandD(const std::vector<double>& counts) {
  const double n = static_cast<double>(counts.size());
  const double mean = std::accumulate(counts.begin(), counts.end(), 0.0) / n;
  double ss = 0;
  for (double c : counts) ss += (c - mean) * (c - mean);
  const double v = std::sqrt(ss / n) / mean;
  return 1.0 - v / std::sqrt(n - 1);
}

TEST(GeneralPlotData, SegmentPercentagesByHand) {
  // 100 words in 4 segments of 25 (words 1-25, 26-50, ...): words 1 and 25
  // in the first segment, 26 in the second, 60 in the third, 100 in the last.
  const auto l = ListOf(100, 4, {1, 25, 26, 60, 100});
  const std::vector<double> expected{40, 20, 20, 20};
  EXPECT_EQ(l.PlotFrequencies(), expected);
  // A position equal to the words (numbering from 1) stays in the last segment.
  EXPECT_EQ(ListOf(100, 4, {100}).SegmentOf(100), 3);
  // Eight hits at words 1..8 of an 8-word text with 8 segments: one each.
  const auto each = ListOf(8, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(each.PlotFrequencies(), std::vector<double>(8, 12.5));
  EXPECT_FLOAT_EQ(each.ComputedDispersion(), 1.0f);
  EXPECT_EQ(ListOf(0, 4, {}).PlotFrequencies(), std::vector<double>(4, 0.0));
}

TEST(GeneralPlotData, SegmentPercentagesSumTo100) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 50; ++trial) {
    const int32_t words = 1 + static_cast<int32_t>(gen() % 5000);
    const int32_t divisions = 2 + static_cast<int32_t>(gen() % 20);
    std::vector<int32_t> pos(1 + gen() % 200);
    for (auto& p : pos) p = 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(words));
    const auto f = ListOf(words, divisions, pos).PlotFrequencies();
    ASSERT_EQ(static_cast<int32_t>(f.size()), divisions);
    EXPECT_NEAR(std::accumulate(f.begin(), f.end(), 0.0), 100.0, 1e-9);
  }
}

TEST(GeneralPlotData, DispersionAgainstTheFormula) {
  // 80 words in 8 segments of 10.
  struct Case {
    std::vector<int32_t> positions;
    float expected;  // by hand
  } cases[] = {
      {{5, 15, 25, 35, 45, 55, 65, 75}, 1.0f},   // one mark per segment
      {{10, 20, 30, 40, 50, 60, 70, 80}, 1.0f},  // the last word of each segment
      {{1, 2, 3, 4, 5, 6, 7, 10}, 0.0f},         // all in one segment: V = sqrt(7)
      {{}, 0.0f},                                // no marks
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ListOf(80, 8, c.positions).ComputedDispersion(), c.expected);
  // 100 words in 2 segments: 3 marks and 1 mark -> mean 2, sd 1, V 0.5, D 0.5.
  EXPECT_FLOAT_EQ(ListOf(100, 2, {1, 2, 3, 60}).ComputedDispersion(), 0.5f);

  std::mt19937 gen(11);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t divisions = 2 + static_cast<int32_t>(gen() % 12);
    const int32_t words = 100 * divisions;
    std::vector<int32_t> pos(1 + gen() % 60);
    for (auto& p : pos) p = 1 + static_cast<int32_t>(gen() % static_cast<uint32_t>(words));
    std::vector<double> counts(static_cast<size_t>(divisions), 0.0);
    for (int32_t p : pos) counts[static_cast<size_t>((p - 1) / 100)] += 1;
    const double ref = std::max(0.0, JuillandD(counts));
    const auto l = ListOf(words, divisions, pos);
    EXPECT_NEAR(l.ComputedDispersion(), ref, 1e-6);
    // No spread beats an even one.
    std::vector<int32_t> even;
    for (int32_t k = 0; k < divisions; ++k) even.push_back(k * 100 + 50);
    EXPECT_LE(l.ComputedDispersion(), ListOf(words, divisions, even).ComputedDispersion());
  }
}

// The dispersion of an overall row of a mark per line (millions in a large
// corpus) is counted with paced yields: the host is called in proportion to
// the marks, and the figure is the one the marks give by hand.
int64_t g_dispersion_yields = 0;
void CountDispersionYields(intptr_t) { ++g_dispersion_yields; }
TEST(GeneralPlotData, TheDispersionOfManyMarksYields) {
  constexpr int32_t kMarks = 100000, kDivisions = 8;
  std::vector<int32_t> pos;
  // Every mark in the first half of the text: four segments of eight hold all.
  for (int32_t i = 0; i < kMarks; ++i) pos.push_back(1 + i % (kMarks / 2));
  const auto l = ListOf(kMarks, kDivisions, pos);
  const cv_test::EveryYieldReachesTheHost every_yield;
  const cv_test::ScopedYieldProcess yields(&CountDispersionYields);
  g_dispersion_yields = 0;
  EXPECT_NEAR(l.ComputedDispersion(), JuillandD({25000, 25000, 25000, 25000, 0, 0, 0, 0}), 1e-6);
  EXPECT_GE(g_dispersion_yields, kMarks / 256 - 1);
}

TEST(GeneralPlotData, BurstinessByHand) {
  // 1,000 words, bursts need gaps of at most 10 words and 3 members:
  // 100 105 112 is a burst, 500 is alone, 800 809 is too small.
  const auto l = ListOf(1000, 8, {800, 100, 500, 112, 809, 105});
  EXPECT_DOUBLE_EQ(l.ComputedBurstiness(1.0f, 3), 50.0);
  // With two members enough, 800 809 counts as well.
  EXPECT_DOUBLE_EQ(l.ComputedBurstiness(1.0f, 2), 5.0 * 100.0 / 6.0);
  // A single member never makes a burst.
  EXPECT_DOUBLE_EQ(ListOf(1000, 8, {1, 500}).ComputedBurstiness(100.0f, 1), 100.0);
  EXPECT_DOUBLE_EQ(ListOf(1000, 8, {1}).ComputedBurstiness(100.0f, 1), 0.0);
  EXPECT_DOUBLE_EQ(ListOf(0, 8, {1, 2}).ComputedBurstiness(100.0f, 1), 0.0);
}

TEST(GeneralPlotData, FirstAndLastPositions) {
  auto l = ListOf(200, 8, {150, 50, 90});
  l.SortByPosition();
  EXPECT_EQ(l.GetFirstPlot(), 50);
  EXPECT_EQ(l.GetLastPlot(), 150);
  EXPECT_FLOAT_EQ(l.FirstPlotPosAsPercentageOfWords(), 25.0f);
  EXPECT_FLOAT_EQ(l.LastPlotPosAsPercentageOfWords(), 75.0f);
  EXPECT_EQ(ListOf(200, 8, {}).GetFirstPlot(), 0);
  EXPECT_FLOAT_EQ(ListOf(0, 8, {5}).LastPlotPosAsPercentageOfWords(), 0.0f);
  EXPECT_THROW(l.GetAPlot(3), std::out_of_range);
}

// Marks with and without contexts, in any order: each mark keeps its
// context through adding, sorting and the stream, and marks of one position
// keep their order, as a stable sort of whole marks (the reference) does.
TEST(GeneralPlotData, ContextsStayWithTheirMarks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TGeneralPlotDataList l(100, 8);
    std::vector<TV2GeneralPlotDataRec> want;
    const int first_context = round % 5;  // marks before it have none
    for (int i = 0; i < 40; ++i) {
      TV2GeneralPlotDataRec m;
      m.position = static_cast<int32_t>(rng() % 12);  // many marks of one position
      if (i >= first_context && rng() % 3 != 0)
        m.context = u"c" + std::u16string(1, static_cast<char16_t>(u'a' + i));
      if (m.context.empty() && i % 2)
        l.AddPosition(m.position);
      else
        l.Add(m);
      want.push_back(m);
    }
    std::stable_sort(want.begin(), want.end(),
                     [](const TV2GeneralPlotDataRec& a, const TV2GeneralPlotDataRec& b) {
                       return a.position < b.position;
                     });
    l.SortByPosition();
    platform::MemoryStream s;
    ASSERT_TRUE(l.SaveToStream(s));
    platform::MemoryStream in(s.bytes());
    TGeneralPlotDataList back(100, 8);
    ASSERT_TRUE(back.ReadFromStream(in));
    for (const TGeneralPlotDataList* got : {&l, &back}) {
      ASSERT_EQ(got->Count(), static_cast<int32_t>(want.size()));
      for (int32_t i = 0; i < got->Count(); ++i) {
        EXPECT_EQ(got->GetAPlot(i).position, want[static_cast<size_t>(i)].position) << i;
        EXPECT_EQ(got->GetAPlot(i).context, want[static_cast<size_t>(i)].context) << i;
      }
    }
  }
}

TEST(GeneralPlotData, StreamRoundTripAndEveryCut) {
  TGeneralPlotDataList l(500, 8);
  l.Add({3, u"first context"});
  l.Add({250, u""});
  l.Add({499, u"\u00e9t\u00e9 \u4e2d\u6587 \U0001F600"});
  platform::MemoryStream s;
  ASSERT_TRUE(l.SaveToStream(s));
  const std::vector<uint8_t> bytes = s.bytes();
  // Hand layout: count 3, then position 3 and a 13-unit context.
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[4], 3);
  EXPECT_EQ(bytes[8], 13);

  platform::MemoryStream in(bytes);
  TGeneralPlotDataList back(500, 8);
  ASSERT_TRUE(back.ReadFromStream(in));
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.GetAPlot(i).position, l.GetAPlot(i).position);
    EXPECT_EQ(back.GetAPlot(i).context, l.GetAPlot(i).context);
  }
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    platform::MemoryStream part(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    TGeneralPlotDataList r(500, 8);
    r.Add({7, u"kept"});
    EXPECT_FALSE(r.ReadFromStream(part)) << cut;
    ASSERT_EQ(r.Count(), 1) << cut;
    EXPECT_EQ(r.GetAPlot(0).context, u"kept");
  }
  // A count larger than the bytes left is refused before anything is made.
  std::vector<uint8_t> huge{0xff, 0xff, 0xff, 0x7f};
  platform::MemoryStream h(huge);
  EXPECT_FALSE(back.ReadFromStream(h));
  EXPECT_EQ(back.Count(), 3);
}

}  // namespace
}  // namespace cv
