/*
 * Tests the UTF-8 and UTF-16 conversions and the unit scans from utf.h. The first test checks
 * texts that must convert both ways, then malformed input that converts one way only to U+FFFD,
 * then the null-pointer helpers. The second test builds pseudo-random texts from a small set of
 * units. For every range [from, to) in them, it compares FindUnit, FindEitherUnit and
 * FindKindWithBits against a plain unit-by-unit loop.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(Utf, BothWaysAndMalformedInput) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  // Each pair must convert exactly in both directions. The `s` suffix keeps the embedded NUL, so
  // the length is not cut there.
  const Case both_ways[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
      {u"\u0800", "\xE0\xA0\x80"},  // the first three-byte character
      {u"a\0b"s, "a\0b"s},
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(ToUtf8(c.text), c.utf8);
    EXPECT_EQ(FromUtf8(c.utf8), c.text);
  }
  const Case to_utf8_only[] = {
      {u"a\xD800", "a\xEF\xBF\xBD"},  // unpaired lead
      {u"\xDC00x", "\xEF\xBF\xBDx"},  // unpaired trail
  };
  for (const auto& c : to_utf8_only) EXPECT_EQ(ToUtf8(c.text), c.utf8);
  // Each byte of an overlong or surrogate form becomes its own U+FFFD, so three bad bytes give
  // three replacement characters, not one.
  const Case from_utf8_only[] = {
      {u"\uFFFD\uFFFD", "\xC0\xAF"},  // overlong '/'
      {u"a\uFFFD\uFFFD\uFFFDb",
       "a\xE0\x80\x80"
       "b"},                                    // overlong three-byte U+0000
      {u"\uFFFD\uFFFD\uFFFD", "\xE0\x9F\xBF"},  // overlong U+07FF, the last below three bytes
      {u"\uFFFD\uFFFD\uFFFD", "\xED\xA0\x80"},  // encoded surrogate
      {u"\uFFFD", "\xE2"},                      // cut short
      {u"\uFFFDx", "\xFFx"},
  };
  for (const auto& c : from_utf8_only) EXPECT_EQ(FromUtf8(c.utf8), c.text) << testing::PrintToString(c.utf8);
  EXPECT_EQ(U16Length(nullptr), 0u);
  EXPECT_EQ(U16Length(u"four"), 4u);
  EXPECT_EQ(U16FromPtr(nullptr), u"");
  // U16FromPtr stops at the first NUL, so the "y" after it is never read.
  EXPECT_EQ(U16FromPtr(u"x\0y"), u"x");
}

TEST(Utf, UnitScansFindTheFirstMatchLikeAUnitByUnitSearch) {
  // Random texts over a few units (with 0x0000, 0x8000 and 0xFFFF, which
  // stress the lane arithmetic) and every start and end.
  const char16_t units[] = {u'a', u'.', u',', u'<', 0x0000, 0x8000, 0xFFFF, 0x2E00, 0x002D};
  // A fixed seed for this linear congruential step makes every round repeat exactly from run to
  // run.
  uint32_t seed = 99;
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    std::vector<uint16_t> kinds;
    // Lengths 0 to 22 cover texts shorter than one 8-unit group, exactly one or two groups, and
    // groups followed by a tail.
    const size_t length = round % 23;
    for (size_t i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(units[(seed >> 16) % std::size(units)]);
      // Only '.' is remapped, to 0x0210. Every other unit keeps its own value as its kind. Bit
      // 0x0010 is therefore set for '.', '<' (0x3C) and 0xFFFF.
      kinds.push_back(static_cast<uint16_t>(text.back() == u'.' ? 0x0210 : text.back()));
    }
    for (size_t from = 0; from <= length; ++from) {
      for (size_t to = from; to <= length; ++to) {
        size_t one = to, either = to, kind = to;
        // Walking backwards lets each later assignment overwrite an earlier one, so the value left
        // is the lowest matching index, or `to` when nothing matches.
        for (size_t i = to; i-- > from;) {
          if (text[i] == u'<') one = i;
          if (text[i] == u'.' || text[i] == u',') either = i;
          if (kinds[i] & 0x0010) kind = i;
        }
        ASSERT_EQ(FindUnit(text.data(), from, to, u'<'), one) << round << " " << from << " " << to;
        ASSERT_EQ(FindEitherUnit(text.data(), from, to, u'.', u','), either) << round;
        ASSERT_EQ(FindKindWithBits(kinds.data(), from, to, 0x0010), kind) << round;
        for (const char16_t edge : {char16_t{0x0000}, char16_t{0xFFFF}}) {
          // find answers npos when there is no match. The min turns both npos and a match at or
          // past `to` into `to`, as the scans answer.
          const size_t want = std::min(text.find(edge, from), to);
          ASSERT_EQ(FindUnit(text.data(), from, to, edge), want) << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform
