#include "engine/concordance/line_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/char_types.h"
#include "platform/utf.h"
#include "tests/support/conc_test_lines.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

// Lines of random characters with word places anywhere in them (some past
// their ends, some empty): letters whose capitals differ in form or in kind
// (sharp s, a title-case letter, a combining mark whose capital is a letter,
// final sigma, Turkish dotted and dotless i), right-to-left letters, digits,
// punctuation, tag brackets and blanks.
TConcordEntryRec RandomLine(std::mt19937& rng) {
  static const char16_t kPool[] = {u'a',      u'i',      u'I',      u'z',      u'\u00DF', u'\u01C5',
                                   u'\u0345', u'\u03C2', u'\u0131', u'\u0130', u'\u05D0', u'\u0627',
                                   u'<',      u'>',      u'1',      u'.',      u',',      u' ',
                                   u'\u00E9', u'-',      u'\u200F', u'\''};
  TConcordEntryRec r;
  std::u16string text;
  const size_t n = 20 + rng() % 60;
  for (size_t i = 0; i < n; ++i) text.push_back(kPool[rng() % std::size(kPool)]);
  text += u"  ";
  r.conc_line = text;
  r.base.midpoint = static_cast<int16_t>(rng() % n);
  r.base.sw_contains_a_tag = static_cast<uint8_t>(rng() % 2);
  auto place = [&]() {
    const int32_t start = static_cast<int32_t>(rng() % (n + 4)) - r.base.midpoint;
    return TSortInfoRec{static_cast<int16_t>(start), static_cast<int16_t>(rng() % 9), 0, 0};
  };
  for (TSortInfoRec& p : r.base.fixed_sort_positions) p = place();
  for (int k = 0; k < 6; ++k) r.other_left_collocs.push_back(place());
  for (int k = 0; k < 6; ++k) r.other_right_collocs.push_back(place());
  return r;
}

void ExpectSameWord(const TWordAtPosition& got, const TWordAtPosition& want, const std::string& where) {
  EXPECT_EQ(platform::ToUtf8(got.word), platform::ToUtf8(want.word)) << where;
  EXPECT_EQ(got.tag_number, want.tag_number) << where;
  EXPECT_EQ(got.tag_text, want.tag_text) << where;
  EXPECT_EQ(got.headword, want.headword) << where;
}

// One read of a line serves every list and every case: whatever the order
// in which positions and cases are asked for, again and again, and over many
// lines read one after another through one reader, each word equals the word
// read at that position anew (as a list read alone reads it), in the line's
// own case, the language-neutral capitals and the Turkish ones.
TEST(LineWordsTest, EachPositionReadOnceEqualsItsWordReadAnewInEveryCaseAndOrder) {
  testlines::Holder holder;
  TConcordanceList list(&holder);
  TLineWords once(list);
  TWordsOfOneList anew(list);
  const char16_t* tables[] = {nullptr, platform::UpperCaseTableFor(0x0409),
                              platform::UpperCaseTableFor(0x041F)};
  ASSERT_NE(tables[1], tables[2]);
  std::mt19937 rng(2024);
  std::vector<std::pair<int32_t, int>> asks;
  for (int32_t p = 36; p <= 64; ++p)
    for (int t = 0; t < 3; ++t) asks.emplace_back(p, t);
  std::vector<TConcordEntryRec> lines;
  for (int i = 0; i < 300; ++i) lines.push_back(RandomLine(rng));
  for (size_t i = 0; i < lines.size(); ++i) {
    once.SetLine(lines[i]);
    anew.SetLine(lines[i]);
    std::shuffle(asks.begin(), asks.end(), rng);
    // Each ask twice: the second comes from what the first read.
    for (int round = 0; round < 2; ++round)
      for (const auto& [p, t] : asks) {
        const TWordAtPosition want = anew.Word(p, tables[t]);
        ExpectSameWord(
            once.Word(p, tables[t]), want,
            "line " + std::to_string(i) + " position " + std::to_string(p) + " case " + std::to_string(t));
      }
    if (HasFailure()) return;
  }
}

// Collocates take their words read through their upper-case table at once,
// where a list computed alone reads a word as the line has it and then
// upper-cases it: the same word only while a unit's capital is a letter or
// digit exactly when the unit is one, so that both readings end the word
// at the same unit. So it is for every unit, in both tables.
TEST(LineWordsTest, CapitalsAreLettersOrDigitsExactlyWhereTheUnitsAre) {
  auto word_unit = [](char16_t c) {
    return (platform::CharType(c) & (platform::C1_ALPHA | platform::C1_DIGIT)) != 0;
  };
  for (uint32_t lcid : {0x0409u, 0x041Fu}) {
    const char16_t* upper = platform::UpperCaseTableFor(lcid);
    for (uint32_t c = 1; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      EXPECT_EQ(word_unit(static_cast<char16_t>(c)), word_unit(upper[c])) << std::hex << c << " in " << lcid;
    }
  }
}

}  // namespace
}  // namespace cv
