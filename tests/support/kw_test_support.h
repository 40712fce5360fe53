// Helpers of the key-word plot and link tests: streams written byte by byte
// from their layouts, and an independent word count of a text.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/concordance/general_plot_data.h"
#include "platform/utf.h"
#include "tests/support/le_bytes.h"

namespace kw_test_bytes {

using cv_test::Bytes;

// The list-stream header of a UTF-16 list holding `rows` rows: marker,
// version, type, stored count and base, flags, left out, lemmatised, the
// 104-byte sort settings, the Unicode byte and a spare byte.
inline Bytes& ListHeader(Bytes& b, int32_t version, uint8_t type, int32_t rows) {
  b.I32(0x314C5643).I32(version).U8(type).I32(rows).I32(0).I32(0).I32(0).I32(0);
  b.Zeros(12).I32(1).Zeros(104 - 16);
  return b.U8(1).U8(0);
}

}  // namespace kw_test_bytes

namespace kw_test_words {

// The words of a text, lower-cased, as the default text settings count them:
// runs of letters, a hyphen between two letters kept inside the word; an
// apostrophe ends a word ("Naomi's" is two words).
inline std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (letter(c)) {
      w.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (c == '-' && !w.empty() && i + 1 < text.size() && letter(text[i + 1])) {
      w.push_back(c);
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  return words;
}

// The 1-based numbers of the words equal to w (case ignored).
inline std::vector<int32_t> PositionsOf(const std::vector<std::string>& words, const std::u16string& w) {
  std::string key = platform::ToUtf8(w);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<int32_t> out;
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == key) out.push_back(static_cast<int32_t>(i + 1));
  return out;
}

inline std::vector<int32_t> Marks(const cv::TGeneralPlotDataList& l) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < l.Count(); ++i) out.push_back(l.GetAPlot(i).position);
  return out;
}

}  // namespace kw_test_words
