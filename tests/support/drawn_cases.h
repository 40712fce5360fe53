// For tests that draw some cases of a large range (chunk sizes, cut points)
// instead of running every one: a fresh seed each run, so that runs over time
// meet the whole range, or the one CV_TEST_SEED names, to repeat a failure.
// A test prints the seed with its failures (SCOPED_TRACE(DrawnCases::Trace())).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace cv_test {

class DrawnCases {
 public:
  DrawnCases() : seed_(ChosenSeed()), gen_(seed_) {}
  uint32_t seed() const { return seed_; }
  std::string Trace() const { return "drawn with CV_TEST_SEED=" + std::to_string(seed_); }
  // `count` distinct values of [from, to), in increasing order (all of them
  // when the range holds no more).
  std::vector<int64_t> Distinct(int64_t from, int64_t to, size_t count) {
    std::set<int64_t> drawn;
    if (to - from <= static_cast<int64_t>(count)) {
      for (int64_t v = from; v < to; ++v) drawn.insert(v);
    } else {
      std::uniform_int_distribution<int64_t> any(from, to - 1);
      while (drawn.size() < count) drawn.insert(any(gen_));
    }
    return std::vector<int64_t>(drawn.begin(), drawn.end());
  }
  std::mt19937& gen() { return gen_; }

 private:
  static uint32_t ChosenSeed() {
    if (const char* s = std::getenv("CV_TEST_SEED"); s && *s)
      return static_cast<uint32_t>(std::strtoul(s, nullptr, 10));
    return std::random_device{}();
  }
  uint32_t seed_;
  std::mt19937 gen_;
};

}  // namespace cv_test
