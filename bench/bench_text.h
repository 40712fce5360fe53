// What the corpus benchmarks share: their English text (the King James Bible
// from Debian's bible-kjv package, or a short passage when it is missing),
// repeated to a size, and their clock.
#pragma once
#include <chrono>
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

}  // namespace bench
