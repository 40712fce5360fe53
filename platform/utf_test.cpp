#include "platform/utf.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::string_literals;

TEST(Utf, BothWaysAndMalformedInput) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  const Case both_ways[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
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
  const Case from_utf8_only[] = {
      {u"\uFFFD\uFFFD", "\xC0\xAF"},            // overlong '/'
      {u"\uFFFD\uFFFD\uFFFD", "\xED\xA0\x80"},  // encoded surrogate
      {u"\uFFFD", "\xE2"},                      // cut short
      {u"\uFFFDx", "\xFFx"},
  };
  for (const auto& c : from_utf8_only) EXPECT_EQ(FromUtf8(c.utf8), c.text) << testing::PrintToString(c.utf8);
  EXPECT_EQ(U16Length(nullptr), 0u);
  EXPECT_EQ(U16Length(u"four"), 4u);
  EXPECT_EQ(U16FromPtr(nullptr), u"");
  EXPECT_EQ(U16FromPtr(u"x\0y"), u"x");
}

}  // namespace
}  // namespace platform
