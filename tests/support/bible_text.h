// Real English text for tests: books of the King James Bible from Debian's
// bible-kjv package (empty when the package is not installed, and a test
// then skips itself).
#pragma once
#include <cstdio>
#include <string>

namespace cv_test {

// The verses of `range` (such as "Ruth1:1-4:22"), one a line, as the
// `bible` command prints them: each line starts with its reference.
inline std::string BibleWithReferences(const std::string& range) {
  std::string bytes;
  if (FILE* p = popen(("bible -f " + range + " 2>/dev/null").c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.append(buf, n);
    pclose(p);
  }
  return bytes;
}

// The same verses without their references.
inline std::string BibleVerses(const std::string& range) {
  const std::string bytes = BibleWithReferences(range);
  std::string out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    const size_t space = line.find(' ');
    if (space != std::string::npos) out += line.substr(space + 1) + "\n";
  }
  return out;
}

}  // namespace cv_test
