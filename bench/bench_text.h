// What the corpus benchmarks share: their English text (the King James Bible
// from Debian's bible-kjv package, or a short passage when it is missing),
// repeated to a size, and their clock.
#pragma once
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace bench {

// The whole Bible as the `bible` command prints it; `fallback` when the
// package is not installed.
inline std::string SourceText(const char* fallback) {
  std::string text;
  if (FILE* p = popen("bible -f Gen1:1-Rev22:21 2>/dev/null", "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  if (text.size() < 100000) text = fallback;
  return text;
}

// `source` repeated until the text holds at least `megabytes` MiB.
inline std::string RepeatedText(const std::string& source, long megabytes) {
  const size_t size = static_cast<size_t>(megabytes) << 20;
  std::string text;
  text.reserve(size + source.size());
  while (text.size() < size) text += source;
  return text;
}

inline double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// `count` distinct ten-letter words, one blank after each: word i is i times
// an odd multiplier prime to 26 (a bijection modulo 26^10) in base 26, so no
// two are alike and neighbours look unrelated.
inline std::string DistinctWords(long count) {
  constexpr uint64_t kModulus = 141167095653376ull;  // 26^10
  std::string text;
  text.reserve(static_cast<size_t>(count) * 11);
  for (long i = 0; i < count; ++i) {
    uint64_t v = (static_cast<uint64_t>(i) * 0x9E3779B97ull + 12345) % kModulus;
    char w[11];
    for (int d = 9; d >= 0; --d, v /= 26) w[d] = static_cast<char>('a' + v % 26);
    w[10] = ' ';
    text.append(w, 11);
  }
  return text;
}

// About `megabytes` MiB of words whose ranks follow Zipf's law (probability
// 1/r over 1.1 million ranks), twelve words a line; word r is spelt from r.
inline std::string ZipfText(long megabytes) {
  constexpr uint32_t kRanks = 1100000;
  std::vector<double> cumulative(kRanks);
  double sum = 0;
  for (uint32_t r = 0; r < kRanks; ++r) cumulative[r] = (sum += 1.0 / (r + 1));
  std::mt19937_64 rng(20240517);
  std::uniform_real_distribution<double> u(0, sum);
  const size_t size = static_cast<size_t>(megabytes) << 20;
  std::string text;
  text.reserve(size + 64);
  int on_line = 0;
  while (text.size() < size) {
    const uint32_t r = static_cast<uint32_t>(std::lower_bound(cumulative.begin(), cumulative.end(), u(rng)) -
                                             cumulative.begin());
    // The first letter says how many base-26 digits of the rank follow, so
    // no two ranks share a word; letters from a hash of the rank fill it to
    // a length that grows with the rank (frequent words short).
    const uint64_t v = r * 2654435761ull % 4294967291ull;
    char digits[8];
    int n = 0;
    for (uint32_t x = r; n == 0 || x > 0; x /= 26) digits[n++] = static_cast<char>('a' + x % 26);
    const int len =
        std::max(1 + n, std::min(14, 2 + static_cast<int>(std::log2(r + 2.0) / 2) + static_cast<int>(v % 3)));
    text += static_cast<char>('a' + n);
    text.append(digits, static_cast<size_t>(n));
    for (int i = 1 + n; i < len; ++i) text += static_cast<char>('a' + (v >> (5 * (i % 6))) % 26);
    text += ++on_line == 12 ? '\n' : ' ';
    if (on_line == 12) on_line = 0;
  }
  return text;
}

// The most memory this process has held, in KiB.
inline long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace bench
