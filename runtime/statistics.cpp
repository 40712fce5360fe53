#include "runtime/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

CV_RT_BEGIN
namespace rt {
namespace {

// One cell's share of G2: O ln(O / E), 0 for an empty cell.
double LLTerm(double o, double e) { return (o > 0 && e > 0) ? o * std::log(o / e) : 0.0; }

double Window(uint16_t left, uint16_t right) {
  const int w = static_cast<int>(left) + static_cast<int>(right);
  return w > 0 ? static_cast<double>(w) : 1.0;
}

double Expected(double a, double b, double total) { return total > 0 ? a * b / total : 0.0; }

}  // namespace

// Dunning (1993), "Accurate methods for the statistics of surprise and
// coincidence"; Evert (2005) sec. 3.1.4:
//   G2 = 2 * sum_ij O_ij ln(O_ij / E_ij),  E_ij = R_i * C_j / N.
double LogLikelihood2x2(double o11, double o12, double o21, double o22) {
  o11 = std::max(o11, 0.0);
  o12 = std::max(o12, 0.0);
  o21 = std::max(o21, 0.0);
  o22 = std::max(o22, 0.0);
  const double r1 = o11 + o12, r2 = o21 + o22, c1 = o11 + o21, c2 = o12 + o22;
  const double n = r1 + r2;
  if (n <= 0) return 0.0;
  const double g2 = 2.0 * (LLTerm(o11, r1 * c1 / n) + LLTerm(o12, r1 * c2 / n) + LLTerm(o21, r2 * c1 / n) +
                           LLTerm(o22, r2 * c2 / n));
  return std::max(g2, 0.0);  // rounding may leave a tiny negative for independent tables
}

// Keyness as in Rayson & Garside (2000), "Comparing corpora using frequency
// profiling", on the full 2x2 table (word / other words by study / reference);
// BIC after Wilson (2013); Log Ratio after Hardie (2014).
TKeyStatsResult KWStatsCalculated(int64_t computed_tokens, int32_t study, int32_t ref, int64_t study_total,
                                  int64_t ref_total) {
  TKeyStatsResult r;
  r.freq = study;
  r.ref_freq = ref;
  const double a = study, b = ref, c = static_cast<double>(study_total), d = static_cast<double>(ref_total);
  r.keyness = static_cast<float>(LogLikelihood2x2(a, b, c - a, d - b));
  const double n = computed_tokens > 0 ? static_cast<double>(computed_tokens) : c + d;
  r.BIC = static_cast<float>(BICScore(r.keyness, n));
  r.log_ratio = static_cast<float>(Log_Ratio(a, c, b, d));
  r.negative = c > 0 && d > 0 && (a / c) < (b / d);
  if (c + d > 0) {
    r.stat_value_a = static_cast<float>(c * (a + b) / (c + d));
    r.stat_value_b = static_cast<float>(d * (a + b) / (c + d));
  }
  // %DIFF, Gabrielatos & Marchi (2012): (NF_study - NF_ref) * 100 / NF_ref,
  // a zero reference count taken as 0.5 as for the Log Ratio.
  if (c > 0 && d > 0) {
    const double nf_s = a / c, nf_r = (b > 0 ? b : 0.5) / d;
    r.stat_value_c = static_cast<float>((nf_s - nf_r) * 100.0 / nf_r);
  }
  return r;
}

// Upper tail of the chi-square distribution with one degree of freedom:
// P(X > x) = erfc(sqrt(x / 2)) (Abramowitz & Stegun 26.4.4 with 26.2.29).
double PValueOfKeyness(double keyness) {
  const double x = std::fabs(keyness);
  const double p = std::erfc(std::sqrt(x / 2.0));
  return keyness < 0 ? -p : p;
}

std::u16string PValueStr(double p) {
  char buf[48];
  const double a = std::fabs(p);
  if (!std::isfinite(p)) return {};
  if (a == 0.0 || a >= 0.001)
    std::snprintf(buf, sizeof buf, "%.4f", p);
  else
    std::snprintf(buf, sizeof buf, "%.2E", p);
  return std::u16string(buf, buf + std::strlen(buf));
}

// Wilson (2013), "A simple Bayesian approach to corpus linguistics":
// BIC = G2 - df * ln N with df = 1.
double BICScore(double g2, double n) { return n > 1 ? g2 - std::log(n) : g2; }

// Hardie (2014), "Log Ratio - an informal introduction":
// log2((f1 / N1) / (f2 / N2)), with 0.5 for a zero frequency.
double Log_Ratio(double f1, double total1, double f2, double total2) {
  if (total1 <= 0 || total2 <= 0) return 0.0;
  if (f1 <= 0) f1 = 0.5;
  if (f2 <= 0) f2 = 0.5;
  return std::log2((f1 / total1) / (f2 / total2));
}

void SwapAround(int32_t& a, int32_t& b) { std::swap(a, b); }
void SwapAround(int64_t& a, int64_t& b) { std::swap(a, b); }

// Dice (1945): 2 |A and B| / (|A| + |B|).
double Dice_Coefficient(double shared, double size_a, double size_b) {
  const double s = size_a + size_b;
  return s > 0 ? 2.0 * shared / s : 0.0;
}

float FloatCorrectedIfBelowZero(bool negative, float value) { return negative ? -std::fabs(value) : value; }

double AsPercentOrPPMOfTotal(double value, double total, int kind) {
  if (total <= 0) return 0.0;
  const double scale = kind == 4 ? 1e6 : kind == 3 ? 1e3 : 100.0;
  return value * scale / total;
}

double PercentageOfTotal(double part, double whole) { return whole != 0 ? part * 100.0 / whole : 0.0; }

TNumberDisplayAndSinglesRec IntegerAsPercent(bool as_percent, int64_t value, int64_t total,
                                             const std::u16string& caption) {
  TNumberDisplayAndSinglesRec r;
  r.value = static_cast<float>(value);
  r.total = static_cast<float>(total);
  r.unit = caption;
  if (as_percent && total > 0) {
    r.kind = 2;
    r.shown = static_cast<float>(PercentageOfTotal(static_cast<double>(value), static_cast<double>(total)));
  } else {
    r.kind = 0;
    r.shown = static_cast<float>(value);
  }
  return r;
}

// Church & Hanks (1990), "Word association norms, mutual information, and
// lexicography": MI = log2(O / E), E = f(A) f(B) / N.
double SpecificMutualInformation(double count_a, double count_b, double joint, double total) {
  const double e = Expected(count_a, count_b, total);
  return (joint > 0 && e > 0) ? std::log2(joint / e) : 0.0;
}

// Daille (1994); Oakes (1998) p. 172: MI3 = log2(O^3 / E).
double MI3(double count_a, double count_b, double joint, double total) {
  const double e = Expected(count_a, count_b, total);
  return (joint > 0 && e > 0) ? std::log2(joint * joint * joint / e) : 0.0;
}

// Church et al. (1991), "Using statistics in lexical analysis":
// t = (O - E) / sqrt(O).
double T_Score(double count_a, double count_b, double joint, double total) {
  const double e = Expected(count_a, count_b, total);
  return joint > 0 ? (joint - e) / std::sqrt(joint) : 0.0;
}

// Berry-Rogghe (1973); Evert (2005) sec. 3.1.3: z = (O - E) / sqrt(E).
double Z_Score(double count_a, double count_b, double joint, double total) {
  const double e = Expected(count_a, count_b, total);
  return e > 0 ? (joint - e) / std::sqrt(e) : 0.0;
}

// G2 of the table O11 = joint, O12 = f(A) - joint, O21 = f(B) - joint,
// O22 = N - f(A) - f(B) + joint (Dunning 1993).
double AssociationLogLikelihood(double count_a, double count_b, double joint, double total) {
  return LogLikelihood2x2(joint, count_a - joint, count_b - joint, total - count_a - count_b + joint);
}

double ConditionalProbability(double count, double joint) { return count > 0 ? joint / count : 0.0; }

// Ellis (2007); Gries (2013), "50-something years of work on collocations":
// delta P(X | Y) = P(X | Y) - P(X | not Y) = O11 / f(Y) - (f(X) - O11) / (N - f(Y)).
double DeltaP(double joint, double count_x, double count_y, double total) {
  if (count_y <= 0 || total - count_y <= 0) return 0.0;
  return joint / count_y - (count_x - joint) / (total - count_y);
}

double RelationshipComputation(int32_t kind, double joint, double count_a, double count_b, double total,
                               uint16_t left_horizon, uint16_t right_horizon) {
  // Within a window of w positions round each of the f(A) nodes, B is
  // expected f(A) f(B) w / N times (Church & Hanks 1990; Evert 2008).
  const double w = Window(left_horizon, right_horizon);
  const double scaled_total = total / w;
  switch (kind) {
    case rsDice:
      return Dice_Coefficient(joint, count_a, count_b);
    case rsMutualInformation:
      return SpecificMutualInformation(count_a, count_b, joint, scaled_total);
    case rsMI3:
      return MI3(count_a, count_b, joint, scaled_total);
    case rsZScore:
      return Z_Score(count_a, count_b, joint, scaled_total);
    case rsLogLikelihood:
      return AssociationLogLikelihood(count_a, count_b, joint, total);
    case rsTScore:
      return T_Score(count_a, count_b, joint, scaled_total);
    case rsLogRatio: {
      // Collocational Log Ratio (Hardie 2014): B's relative frequency in the
      // windows of A (f(A) w tokens) against its relative frequency elsewhere.
      const double in_window = count_a * w;
      return Log_Ratio(joint, in_window, count_b - joint, total - in_window);
    }
    case rsConditionalProbabilityA:
      return ConditionalProbability(count_a, joint);
    case rsConditionalProbabilityB:
      return ConditionalProbability(count_b, joint);
    case rsDeltaPAGivenB:
      return DeltaP(joint, count_a, count_b, total);
    case rsDeltaPBGivenA:
      return DeltaP(joint, count_b, count_a, total);
    default:
      return 0.0;
  }
}

std::u16string RelationshipAsString(int32_t kind) {
  static const char16_t* const kNames[kRelationshipKinds] = {u"Dice coefficient",
                                                             u"mutual information",
                                                             u"MI3",
                                                             u"Z score",
                                                             u"log likelihood",
                                                             u"T score",
                                                             u"log ratio",
                                                             u"conditional probability (A)",
                                                             u"conditional probability (B)",
                                                             u"delta P (A given B)",
                                                             u"delta P (B given A)"};
  return (kind >= 0 && kind < kRelationshipKinds) ? std::u16string(kNames[kind]) : std::u16string();
}

// Juilland & Chang-Rodriguez (1964); Gries (2008), "Dispersions and adjusted
// frequencies in corpora": D = 1 - V / sqrt(n - 1), V = sd / mean with the
// population standard deviation of the n segment counts.
namespace {
template <typename Count>
double DispersionOf(std::span<const Count> counts) {
  const size_t n = counts.size();
  if (n < 2) return 0.0;
  const double sum = std::accumulate(counts.begin(), counts.end(), 0.0);
  if (sum <= 0) return 0.0;
  const double mean = sum / static_cast<double>(n);
  double ss = 0;
  for (const Count c : counts) ss += (c - mean) * (c - mean);
  const double sd = std::sqrt(ss / static_cast<double>(n));
  const double d = 1.0 - (sd / mean) / std::sqrt(static_cast<double>(n - 1));
  return std::clamp(d, 0.0, 1.0);
}
}  // namespace

double DispersionValue(std::span<const double> counts) { return DispersionOf(counts); }

double DispersionValueOfOccupied(const std::vector<int32_t>& occupied, int64_t segments) {
  if (segments < 2) return 0.0;
  double sum = 0;
  for (int32_t c : occupied) sum += c;
  if (sum <= 0) return 0.0;
  const double n = static_cast<double>(segments);
  const double mean = sum / n;
  double ss = 0;
  for (int32_t c : occupied) ss += (c - mean) * (c - mean);
  // Every segment not given holds none and adds mean squared.
  ss += (n - static_cast<double>(occupied.size())) * mean * mean;
  const double sd = std::sqrt(ss / n);
  const double d = 1.0 - (sd / mean) / std::sqrt(n - 1);
  return std::clamp(d, 0.0, 1.0);
}

// Each count is taken as a double as it is read: the same figure as over the
// counts copied to doubles, without the copy.
double DispersionValue(std::span<const int32_t> counts) { return DispersionOf(counts); }

std::vector<double> PeriodHitWordCountScores(const std::vector<THitWordCount>& periods, int32_t n_periods) {
  const int32_t n = std::clamp<int32_t>(n_periods, 0, static_cast<int32_t>(periods.size()));
  std::vector<double> scores(static_cast<size_t>(n), 0.0);
  for (int32_t i = 0; i < n; ++i) {
    const auto& p = periods[static_cast<size_t>(i)];
    if (p.words > 0) scores[static_cast<size_t>(i)] = p.hits * 1000.0 / p.words;
  }
  return scores;
}

std::vector<int32_t> MainPeakBreakdown(const std::vector<double>& scores, int32_t n_periods) {
  const int32_t n = std::clamp<int32_t>(n_periods, 0, static_cast<int32_t>(scores.size()));
  std::vector<int32_t> r{-1, -1, -1};
  int32_t top = -1;
  for (int32_t i = 0; i < n; ++i)
    if (scores[static_cast<size_t>(i)] > 0 &&
        (top < 0 || scores[static_cast<size_t>(i)] > scores[static_cast<size_t>(top)]))
      top = i;
  if (top < 0) return r;
  const double half = scores[static_cast<size_t>(top)] / 2.0;
  int32_t first = top, last = top;
  while (first > 0 && scores[static_cast<size_t>(first - 1)] >= half) --first;
  while (last + 1 < n && scores[static_cast<size_t>(last + 1)] >= half) ++last;
  r[0] = first;
  r[1] = last;
  r[2] = top;
  return r;
}

int32_t SingleArrayPosForXYValue(int32_t x, int32_t y, int32_t n) {
  if (x > y) std::swap(x, y);
  // Pairs before row x: x (2n - x - 1) / 2; then y - x - 1 within the row.
  return static_cast<int32_t>(static_cast<int64_t>(x) * (2LL * n - x - 1) / 2 + (y - x - 1));
}

int32_t SingleArrayLengthForXInterRelationships(int32_t m) {
  return m > 0 ? static_cast<int32_t>(static_cast<int64_t>(m) * (m + 1) / 2) : 0;
}

TShuffledNumbers::TShuffledNumbers(int32_t n) {
  numbers_.resize(static_cast<size_t>(std::max(n, 0)));
  std::iota(numbers_.begin(), numbers_.end(), 0);
  std::random_device rd;
  std::mt19937 gen(rd());
  Shuffle(gen);
}

TShuffledNumbers::TShuffledNumbers(int32_t n, uint32_t seed) {
  numbers_.resize(static_cast<size_t>(std::max(n, 0)));
  std::iota(numbers_.begin(), numbers_.end(), 0);
  std::mt19937 gen(seed);
  Shuffle(gen);
}

void TShuffledNumbers::Shuffle(std::mt19937& gen) { std::shuffle(numbers_.begin(), numbers_.end(), gen); }

int32_t TShuffledNumbers::GetANumber(int32_t i) const {
  return (i >= 0 && i < Count()) ? numbers_[static_cast<size_t>(i)] : -1;
}

}  // namespace rt
CV_RT_END
