// What the corpus benchmarks share: their English text (the King James Bible
// from Debian's bible-kjv package, or a short passage when it is missing),
// repeated to a size, and their clock.
#pragma once
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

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

// The most memory this process has held, in KiB.
inline long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace bench
