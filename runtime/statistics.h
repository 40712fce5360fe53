// Statistics computed from counts: keyness, association measures between two
// items, dispersion over segments, percentages and a few array helpers.
//
// Every routine takes plain counts and gives back a number; none keeps state.
// Undefined values (a zero total, a zero expected count) come back as 0 unless
// a routine says otherwise.
#pragma once
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/rt_visibility.h"
#include "runtime/list_bases.h"

CV_RT_BEGIN
namespace rt {

// What a key-word row takes from the keyness computation.
struct TKeyStatsResult {
  int32_t freq = 0;
  int32_t ref_freq = 0;
  float keyness = 0;  // log-likelihood G2 of the 2x2 table
  float BIC = 0;
  float log_ratio = 0;
  bool negative = false;   // relatively rarer in the study corpus
  float stat_value_a = 0;  // expected study count
  float stat_value_b = 0;  // expected reference count
  float stat_value_c = 0;  // effect size: %DIFF of the two relative frequencies
};

// Log-likelihood G2 of a 2x2 contingency table with cells o11 o12 / o21 o22.
double LogLikelihood2x2(double o11, double o12, double o21, double o22);

// Keyness of a word with `study` occurrences in `study_total` tokens against
// `ref` occurrences in `ref_total` tokens. `computed_tokens`, when above 0, is
// the N of the BIC; otherwise N is the sum of the two totals.
TKeyStatsResult KWStatsCalculated(int64_t computed_tokens, int32_t study, int32_t ref, int64_t study_total,
                                  int64_t ref_total);

// p value of a G2 (or any chi-square value with one degree of freedom). A
// negative keyness (a negative key word marked by its sign) gives a negative p
// of the same size, so callers compare its absolute value.
double PValueOfKeyness(double keyness);
// A p value as lists show it: four decimals from 0.001 up, below that two
// decimals and an exponent ("3.12E-12"), so that a small p is never "0.00";
// the sign of a negative key word's p is kept.
std::u16string PValueStr(double p);

// BIC approximation of the Bayes factor from G2: G2 - ln N.
double BICScore(double g2, double n);

// Binary log of the ratio of the relative frequencies f1/total1 : f2/total2,
// a zero frequency taken as 0.5. 0 when either total is 0 or less.
double Log_Ratio(double f1, double total1, double f2, double total2);

void SwapAround(int32_t& a, int32_t& b);
void SwapAround(int64_t& a, int64_t& b);

// 2·shared / (a + b); 0 when a + b is 0.
double Dice_Coefficient(double shared, double size_a, double size_b);

// -|value| when `negative`, else the value (sorting negative key words).
float FloatCorrectedIfBelowZero(bool negative, float value);

// Display kinds of the words-per-million setting: 2 per cent, 3 per thousand,
// 4 per million; any other kind per cent. 0 when total is 0 or less.
double AsPercentOrPPMOfTotal(double value, double total, int kind);
double PercentageOfTotal(double part, double whole);
// A numeric cell of value out of total: kind 2 with the percentage shown when
// `as_percent`, else kind 0 with the value shown.
TNumberDisplayAndSinglesRec IntegerAsPercent(bool as_percent, int64_t value, int64_t total,
                                             const std::u16string& caption);

// Association of A and B that occur count_a and count_b times and together
// `joint` times among `total` events. Expected joint count E = a·b/N.
double SpecificMutualInformation(double count_a, double count_b, double joint, double total);
double MI3(double count_a, double count_b, double joint, double total);
double T_Score(double count_a, double count_b, double joint, double total);
double Z_Score(double count_a, double count_b, double joint, double total);
double AssociationLogLikelihood(double count_a, double count_b, double joint, double total);
// P(B | A) = joint / count; 0 when count is 0.
double ConditionalProbability(double count, double joint);
// delta P of X given Y: P(X | Y) - P(X | not Y).
double DeltaP(double joint, double count_x, double count_y, double total);

// The eleven relationship statistics, indexed by kind.
enum TRelationshipStats : int32_t {
  rsDice = 0,
  rsMutualInformation = 1,
  rsMI3 = 2,
  rsZScore = 3,
  rsLogLikelihood = 4,
  rsTScore = 5,
  rsLogRatio = 6,
  rsConditionalProbabilityA = 7,
  rsConditionalProbabilityB = 8,
  rsDeltaPAGivenB = 9,
  rsDeltaPBGivenA = 10,
};
inline constexpr int32_t kRelationshipKinds = 11;

// Value of statistic `kind` for a node A (count_a) and a collocate B (count_b)
// seen together `joint` times within a window of left + right positions in a
// corpus of `total` tokens. A span of 0 on both sides means co-occurrence in the
// same unit (window 1). An unknown kind gives 0.
double RelationshipComputation(int32_t kind, double joint, double count_a, double count_b, double total,
                               uint16_t left_horizon, uint16_t right_horizon);
std::u16string RelationshipAsString(int32_t kind);

// Juilland's D over the counts per segment: 1 - V / sqrt(n - 1), V the
// coefficient of variation (population standard deviation over mean). 0 when
// there are fewer than two segments or no occurrences.
double DispersionValue(std::span<const int32_t> counts);
double DispersionValue(std::span<const double> counts);
// The same over `segments` segments of which only those with occurrences are
// given (their counts, in any order); the others hold none. Takes no memory
// by the segments.
double DispersionValueOfOccupied(const std::vector<int32_t>& occupied, int64_t segments);

// Hits and running words of one time period.
struct THitWordCount {
  int32_t hits = 0;
  int32_t words = 0;
};
// Hits per 1,000 running words in each period (0 for a period of no words).
std::vector<double> PeriodHitWordCountScores(const std::vector<THitWordCount>& periods, int32_t n_periods);
// The main peak: [0] first and [1] last period of the run of periods around the
// highest score whose scores are at least half of it, [2] the period of the
// highest score. All -1 when no score is above 0.
std::vector<int32_t> MainPeakBreakdown(const std::vector<double>& scores, int32_t n_periods);

// Pairs x < y of n items laid out row by row: (0,1) (0,2) .. (0,n-1) (1,2) ..
int32_t SingleArrayPosForXYValue(int32_t x, int32_t y, int32_t n);
// Number of pairs for m + 1 items: m (m + 1) / 2. Callers pass n - 1 for n
// items, which gives n (n - 1) / 2, the slots SingleArrayPosForXYValue fills.
int32_t SingleArrayLengthForXInterRelationships(int32_t m);

// 0 .. n-1 in a random order.
class TShuffledNumbers {
 public:
  explicit TShuffledNumbers(int32_t n);
  // Seeded, for repeatable orders.
  TShuffledNumbers(int32_t n, uint32_t seed);
  int32_t GetANumber(int32_t i) const;
  int32_t Count() const { return static_cast<int32_t>(numbers_.size()); }

 private:
  void Shuffle(std::mt19937& gen);
  std::vector<int32_t> numbers_;
};

}  // namespace rt
CV_RT_END
