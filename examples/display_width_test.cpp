#include "display_width.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Widths counted by hand: letters of Latin, Greek and Cyrillic take one
// column (and two bytes in UTF-8 outside ASCII), CJK ideographs, kana,
// Hangul syllables, fullwidth forms and emoji two, combining marks none.
struct WidthCase {
  const char* name;
  std::string text;
  size_t columns;
};

const WidthCase kCases[] = {
    {"ascii", "the", 3},
    {"cyrillic", "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE", 5},      // слово
    {"greek", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", 5},         // λόγος
    {"cjk_ideographs", "\xE6\xBC\xA2\xE5\xAD\x97", 4},                // 漢字
    {"hiragana", "\xE3\x81\x8B\xE3\x81\xAA", 4},                      // かな
    {"hangul_syllables", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", 6},  // 한국어
    {"halfwidth_katakana", "\xEF\xBD\xB6\xEF\xBE\x85", 2},            // ｶﾅ
    {"fullwidth_latin", "\xEF\xBC\xA1", 2},                           // Ａ
    {"combining_acute", "e\xCC\x81", 1},                              // e + U+0301
    {"devanagari_with_vowel_sign", "\xE0\xA4\x95\xE0\xA4\xBF", 2},    // कि: the sign is spacing
    {"devanagari_virama", "\xE0\xA4\x95\xE0\xA5\x8D", 1},             // क्: the virama is not
    {"hangul_jamo", "\xE1\x84\x80\xE1\x85\xA1", 2},                   // U+1100 U+1161
    {"emoji", "\xF0\x9F\x98\x80", 2},                                 // U+1F600
    {"cjk_extension_b", "\xF0\xA0\x80\x80", 2},                       // U+20000
    {"zero_width_joiner",
     "a\xE2\x80\x8D"
     "b",
     2},  // U+200D
    {"soft_hyphen",
     "a\xC2\xAD"
     "b",
     3},  // U+00AD shows
    {"stray_byte",
     "a\xFF"
     "b",
     3},
    {"cut_sequence", "a\xE6\xBC", 3},
};

TEST(DisplayWidth, ColumnsOfScriptsAndMarks) {
  for (const WidthCase& c : kCases) EXPECT_EQ(host::DisplayWidth(c.text), c.columns) << c.name;
}

// Padding to a column adds exactly the columns the text lacks: the byte
// length of the result is the text's bytes plus (column - width) spaces.
TEST(DisplayWidth, PadRightFillsToTheColumnByWidthNotBytes) {
  for (const WidthCase& c : kCases) {
    const std::string padded = host::PadRight(c.text, 24);
    ASSERT_EQ(padded.substr(0, c.text.size()), c.text) << c.name;
    EXPECT_EQ(padded.size(), c.text.size() + (24 - c.columns)) << c.name;
    EXPECT_EQ(padded.find_first_not_of(' ', c.text.size()), std::string::npos) << c.name;
  }
  // A text wider than the column is left as it is.
  EXPECT_EQ(host::PadRight("\xE6\xBC\xA2\xE5\xAD\x97", 3), "\xE6\xBC\xA2\xE5\xAD\x97");
  EXPECT_EQ(host::PadRight("abcdef", 3), "abcdef");
}

// Rows of a table line up: the column after the word starts at the same
// terminal column for words of any script.
TEST(DisplayWidth, TableRowsOfMixedScriptsLineUp) {
  size_t first = 0;
  for (const WidthCase& c : kCases) {
    const std::string row = host::PadRight(c.text, 24) + "|";
    const size_t bar = host::DisplayWidth(row.substr(0, row.size() - 1));
    if (&c == kCases) first = bar;
    EXPECT_EQ(bar, first) << c.name;
    EXPECT_EQ(bar, 24u) << c.name;
  }
}

}  // namespace
