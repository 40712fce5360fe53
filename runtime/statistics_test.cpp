#include "runtime/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace rt {
namespace {

// Worked values computed separately (by hand and with a short script using
// the textbook forms), not with this module.
struct AssociationCase {
  int32_t kind;
  uint16_t left, right;
  double expected;
};

TEST(StatisticsTest, AssociationMeasuresMatchWorkedValues) {
  // Node A 200 times, collocate B 300 times, together 30 times, N = 100,000.
  // E = 200 * 300 / 100000 = 0.6.
  const AssociationCase cases[] = {
      {rsDice, 0, 0, 0.12},                            // 2*30 / 500
      {rsMutualInformation, 0, 0, 5.643856189774724},  // log2(30 / 0.6)
      {rsMI3, 0, 0, 15.45763738099176},                // log2(27000 / 0.6)
      {rsZScore, 0, 0, 37.95523679283268},             // 29.4 / sqrt(0.6)
      {rsLogLikelihood, 0, 0, 183.48156647757332},     // G2 of 30 170 / 270 99530
      {rsTScore, 0, 0, 5.367681063550628},             // 29.4 / sqrt(30)
      {rsConditionalProbabilityA, 0, 0, 0.15},         // 30 / 200
      {rsConditionalProbabilityB, 0, 0, 0.1},          // 30 / 300
      {rsDeltaPAGivenB, 0, 0, 0.0982948846539619},     // 30/300 - 170/99700
      {rsDeltaPBGivenA, 0, 0, 0.1472945891783567},     // 30/200 - 270/99800
      {rsMutualInformation, 5, 5, 2.321928094887362},  // log2(30 / 6), window of 10
      {rsLogRatio, 5, 5, 2.4447848426728958},          // log2((30/2000) / (270/98000))
      {99, 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_NEAR(RelationshipComputation(c.kind, 30, 200, 300, 100000, c.left, c.right), c.expected,
                1e-9 * std::max(1.0, std::fabs(c.expected)));
  }
  std::set<std::u16string> names;
  for (int k = 0; k < kRelationshipKinds; ++k) names.insert(RelationshipAsString(k));
  EXPECT_EQ(names.size(), static_cast<size_t>(kRelationshipKinds));
  EXPECT_TRUE(RelationshipAsString(11).empty());
}

TEST(StatisticsTest, KeynessOfTwoCorpora) {
  // 100 in 10,000 study tokens against 50 in 20,000 reference tokens.
  TKeyStatsResult r = KWStatsCalculated(0, 100, 50, 10000, 20000);
  EXPECT_EQ(r.freq, 100);
  EXPECT_EQ(r.ref_freq, 50);
  EXPECT_NEAR(r.keyness, 69.69191931932805, 1e-3);
  EXPECT_NEAR(r.BIC, 69.69191931932805 - std::log(30000.0), 1e-3);
  EXPECT_NEAR(r.log_ratio, 2.0, 1e-6);  // 1% against 0.25%
  EXPECT_FALSE(r.negative);

  // Missing from the study list: the zero count is taken as 0.5.
  r = KWStatsCalculated(0, 0, 20, 10000, 20000);
  EXPECT_NEAR(r.keyness, 16.22527469704423, 1e-3);
  EXPECT_NEAR(r.log_ratio, -4.321928094887363, 1e-6);
  EXPECT_TRUE(r.negative);

  // The N of the BIC is the computed token count when one is given.
  r = KWStatsCalculated(1000000, 100, 50, 10000, 20000);
  EXPECT_NEAR(r.BIC, 69.69191931932805 - std::log(1e6), 1e-3);

  // Equal relative frequencies: no keyness.
  EXPECT_NEAR(KWStatsCalculated(0, 10, 20, 1000, 2000).keyness, 0.0, 1e-9);
}

TEST(StatisticsTest, PValueIsTheChiSquareTail) {
  // Critical values of chi-square with one degree of freedom.
  EXPECT_NEAR(PValueOfKeyness(3.841458820694124), 0.05, 1e-9);
  EXPECT_NEAR(PValueOfKeyness(6.634896601021214), 0.01, 1e-9);
  EXPECT_NEAR(PValueOfKeyness(0), 1.0, 1e-12);
  EXPECT_NEAR(PValueOfKeyness(-6.634896601021214), -0.01, 1e-9);
}

// The text form of a p value, written out here: four decimals from 0.001 up
// (and for 0), two decimals and an exponent below, the sign kept.
TEST(StatisticsTest, PValueTextForm) {
  const struct {
    double p;
    const char16_t* text;
  } cases[] = {{0.5, u"0.5000"},        {0.01, u"0.0100"},     {0.0099, u"0.0099"},     {0.001, u"0.0010"},
               {0.000999, u"9.99E-04"}, {0.0005, u"5.00E-04"}, {0.0001, u"1.00E-04"},   {1e-10, u"1.00E-10"},
               {1e-300, u"1.00E-300"},  {0.0, u"0.0000"},      {-0.0005, u"-5.00E-04"}, {-0.02, u"-0.0200"}};
  for (const auto& c : cases) {
    const std::u16string got = PValueStr(c.p);
    EXPECT_EQ(got, std::u16string(c.text)) << "p " << c.p << " gave " << std::string(got.begin(), got.end());
  }
}

TEST(StatisticsTest, JuillandDispersion) {
  EXPECT_NEAR(DispersionValue(std::vector<int32_t>{10, 0, 5, 5}), 0.5917517095361369, 1e-9);
  EXPECT_NEAR(DispersionValue(std::vector<int32_t>{3, 3, 3}), 1.0, 1e-12);  // even
  EXPECT_NEAR(DispersionValue(std::vector<int32_t>{0, 9, 0}), 0.0, 1e-12);  // all in one
  EXPECT_EQ(DispersionValue(std::vector<int32_t>{7}), 0.0);
  EXPECT_EQ(DispersionValue(std::vector<int32_t>{0, 0}), 0.0);
  EXPECT_NEAR(DispersionValue(std::vector<double>{1.0, 1.0}), 1.0, 1e-12);
}

TEST(StatisticsTest, SharesPairsAndPeaks) {
  EXPECT_DOUBLE_EQ(AsPercentOrPPMOfTotal(5, 200, 2), 2.5);
  EXPECT_DOUBLE_EQ(AsPercentOrPPMOfTotal(5, 200, 3), 25.0);
  EXPECT_DOUBLE_EQ(AsPercentOrPPMOfTotal(5, 200, 4), 25000.0);
  EXPECT_DOUBLE_EQ(AsPercentOrPPMOfTotal(5, 0, 2), 0.0);
  auto cell = IntegerAsPercent(true, 3, 12, u"texts");
  EXPECT_EQ(cell.kind, 2);
  EXPECT_FLOAT_EQ(cell.shown, 25.0f);
  EXPECT_EQ(IntegerAsPercent(false, 3, 12, u"texts").shown, 3.0f);
  EXPECT_DOUBLE_EQ(Dice_Coefficient(3, 4, 8), 0.5);
  EXPECT_FLOAT_EQ(FloatCorrectedIfBelowZero(true, 4.0f), -4.0f);
  EXPECT_FLOAT_EQ(FloatCorrectedIfBelowZero(false, 4.0f), 4.0f);

  // Every pair of 5 items gets its own slot, 0 .. 9, in order.
  const int n = 5;
  int expected = 0;
  for (int x = 0; x < n; ++x)
    for (int y = x + 1; y < n; ++y) EXPECT_EQ(SingleArrayPosForXYValue(x, y, n), expected++);
  EXPECT_EQ(SingleArrayLengthForXInterRelationships(n - 1), expected);
  // For every size the slots are exactly 0 .. length - 1, each used once, in
  // either order of the pair.
  for (int items = 1; items <= 12; ++items) {
    const int length = SingleArrayLengthForXInterRelationships(items - 1);
    std::vector<int> used(static_cast<size_t>(length), 0);
    for (int x = 0; x < items; ++x)
      for (int y = 0; y < items; ++y) {
        if (x == y) continue;
        const int pos = SingleArrayPosForXYValue(x, y, items);
        ASSERT_GE(pos, 0);
        ASSERT_LT(pos, length);
        if (x < y) ++used[static_cast<size_t>(pos)];
        if (x > y) {
          EXPECT_EQ(pos, SingleArrayPosForXYValue(y, x, items));
        }
      }
    for (int u : used) EXPECT_EQ(u, 1) << items;
  }

  auto scores = PeriodHitWordCountScores({{1, 1000}, {6, 1000}, {4, 1000}, {0, 0}, {2, 1000}}, 5);
  ASSERT_EQ(scores.size(), 5u);
  EXPECT_DOUBLE_EQ(scores[1], 6.0);
  EXPECT_DOUBLE_EQ(scores[3], 0.0);
  auto peak = MainPeakBreakdown(scores, 5);
  EXPECT_EQ(peak[0], 1);
  EXPECT_EQ(peak[1], 2);
  EXPECT_EQ(MainPeakBreakdown({0, 0}, 2)[0], -1);

  TShuffledNumbers s(100, 7);
  std::set<int32_t> seen;
  for (int i = 0; i < s.Count(); ++i) seen.insert(s.GetANumber(i));
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 99);
  EXPECT_EQ(s.GetANumber(100), -1);
}

TEST(StatisticsTest, KeynessOfAWordAbsentFromTheReference) {
  // 20 in 10,000 study tokens, none in 20,000 reference tokens: the commonest
  // key word. G2 of the table 20 0 / 9980 20000 worked separately; the Log
  // Ratio and %DIFF take the zero reference count as 0.5:
  // log2((20/10000) / (0.5/20000)) = log2(80); (0.002 - 0.000025) * 100 / 0.000025.
  const TKeyStatsResult r = KWStatsCalculated(0, 20, 0, 10000, 20000);
  EXPECT_EQ(r.ref_freq, 0);
  EXPECT_NEAR(r.keyness, 43.97118194280542, 1e-3);
  EXPECT_NEAR(r.BIC, 43.97118194280542 - std::log(30000.0), 1e-3);
  EXPECT_NEAR(r.log_ratio, 6.321928094887363, 1e-5);
  EXPECT_NEAR(r.stat_value_c, 7900.0, 1e-2);
  EXPECT_FALSE(r.negative);
  EXPECT_NEAR(Log_Ratio(20, 10000, 0, 20000), 6.321928094887363, 1e-12);
}

TEST(StatisticsTest, MainPeakTakesNeighboursOfExactlyHalfThePeak) {
  // {first, last, top} of the run around the highest score whose scores are at
  // least half of it, worked by hand.
  struct PeakCase {
    std::vector<double> scores;
    int32_t first, last, top;
  };
  const PeakCase cases[] = {
      {{1, 6, 3, 0}, 1, 2, 1},         // right neighbour exactly half: in
      {{0, 3, 6, 1}, 1, 2, 2},         // left neighbour exactly half: in
      {{3, 3, 6, 3, 2.999}, 0, 3, 2},  // runs stop at the first score below half
      {{1, 6, 2.999, 6}, 1, 1, 1},     // the first of equal peaks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.scores));
    const auto peak = MainPeakBreakdown(c.scores, static_cast<int32_t>(c.scores.size()));
    ASSERT_EQ(peak.size(), 3u);
    EXPECT_EQ(peak[0], c.first);
    EXPECT_EQ(peak[1], c.last);
    EXPECT_EQ(peak[2], c.top);
  }
}

}  // namespace
}  // namespace rt
