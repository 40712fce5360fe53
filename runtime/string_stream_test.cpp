/*
 * Tests the stored string form. It covers round trips of several strings in one stream, in UTF-16
 * and in code pages 1252, 1251, 932 and 65001, and the exact count and unit bytes. It checks that
 * '?' replaces characters a code page lacks. It also checks that truncated, negative, oversized
 * and over-limit counts are refused with the target text unchanged. Written gives the bytes a text
 * is stored as, in code page 1252 unless told otherwise.
 */
#include "runtime/string_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::MemoryStream;

std::vector<uint8_t> Written(std::u16string_view text, bool unicode, uint32_t cp = 1252) {
  MemoryStream s;
  EXPECT_TRUE(rt::WriteAString(s, text, unicode, cp));
  return s.bytes();
}

TEST(StringStream, RoundTripsSeveralStringsInSequence) {
  struct Set {
    bool unicode;
    uint32_t code_page;
    std::vector<std::u16string> texts;
  };
  // The 70000-unit strings make the count exceed 65535, so its third byte is nonzero.
  const Set sets[] = {
      {true,
       1252,
       {u"", u"a", u"Haus und Hof", u"\U0001F600 smile \U00010348 gothic",
        u"\x0627\x0644\x0639\x0631\x0628\x064A\x0629 \x4E2D\x6587", std::u16string(70000, u'x')}},
      {false, 1252, {u"", u"caf\u00E9 \u20AC", std::u16string(70000, u'\u00FC'), u"z"}},
      {false, 1251, {u"\x041F\x0440\x0438\x0432\x0435\x0442", u""}},
      {false, 932, {u"\x65E5\x672C\x8A9E abc", u"\x30AB"}},
      {false, 65001, {u"\U0001F600 \u00E9", u""}},
  };
  for (const Set& set : sets) {
    MemoryStream s;
    for (const auto& t : set.texts) ASSERT_TRUE(rt::WriteAString(s, t, set.unicode, set.code_page));
    ASSERT_TRUE(s.Seek(0));
    for (const auto& t : set.texts) {
      // Starting from a non-empty value shows that a read replaces the text rather than appending
      // to it.
      std::u16string back = u"old";
      ASSERT_TRUE(rt::ReadAString(s, back, set.unicode, set.code_page));
      EXPECT_EQ(back, t) << set.code_page;
    }
    // Each string was read back exactly, so nothing is left after the last one.
    EXPECT_EQ(s.Remaining(), 0);
  }
}

TEST(StringStream, EightBitLosesOnlyWhatTheCodePageLacks) {
  MemoryStream s;
  ASSERT_TRUE(rt::WriteAString(s,
                               u"a\u4E2D"
                               u"b",
                               false, 1252));
  // The CJK character is absent from code page 1252 and becomes the single byte '?', so the count
  // is 3.
  EXPECT_EQ(s.bytes(), (std::vector<uint8_t>{3, 0, 0, 0, 'a', '?', 'b'}));
  MemoryStream none;
  EXPECT_FALSE(rt::WriteAString(none, u"a", false, 4242));  // no such code page
  // A conversion failure leaves the stream empty: not even the count was written.
  EXPECT_EQ(none.Size(), 0);
}

TEST(StringStream, StoredBytesAreCountThenUnits) {
  EXPECT_EQ(Written(u"", true), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Written(u"", false), (std::vector<uint8_t>{0, 0, 0, 0}));
  // U+00E9 is the unit E9 00 in UTF-16 and the single byte E9 in code page 1252.
  EXPECT_EQ(Written(u"A\u00E9", true), (std::vector<uint8_t>{2, 0, 0, 0, 'A', 0, 0xE9, 0}));
  EXPECT_EQ(Written(u"A\u00E9", false), (std::vector<uint8_t>{2, 0, 0, 0, 'A', 0xE9}));
  // A non-BMP character is two UTF-16 units.
  EXPECT_EQ(Written(u"\U0001F600", true), (std::vector<uint8_t>{2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(StringStream, EightBitTextIsInTheCodePage) {
  MemoryStream s;
  ASSERT_TRUE(rt::WriteAString(s, u"caf\u00E9 \u00FC", false, 1252));
  ASSERT_TRUE(s.Seek(0));
  std::u16string back;
  ASSERT_TRUE(rt::ReadAString(s, back, false, 1252));
  EXPECT_EQ(back, u"caf\u00E9 \u00FC");
}

TEST(StringStream, TruncatedAtEveryLengthFailsAndKeepsText) {
  for (bool unicode : {true, false}) {
    const std::vector<uint8_t> full = Written(u"abc\u00E9\U0001F600z", unicode);
    // Cuts inside the four count bytes fail on reading the count; later cuts fail because the
    // count exceeds the bytes that remain.
    for (size_t cut = 0; cut < full.size(); ++cut) {
      MemoryStream s(std::vector<uint8_t>(full.begin(), full.begin() + cut));
      std::u16string text = u"unchanged";
      EXPECT_FALSE(rt::ReadAString(s, text, unicode)) << "cut " << cut << " unicode " << unicode;
      EXPECT_EQ(text, u"unchanged");
    }
    MemoryStream whole(full);
    std::u16string text;
    EXPECT_TRUE(rt::ReadAString(whole, text, unicode));
  }
}

TEST(StringStream, AbsurdOrNegativeCountFails) {
  // Each count is refused before any string is sized, for lying below zero or past the remaining
  // bytes.
  const std::vector<uint8_t> cases[] = {
      {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0},               // 2^31-1 units with 2 bytes present
      {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0},               // negative
      {0x00, 0x00, 0x00, 0x80},                       // most negative
      {0x03, 0x00, 0x00, 0x00, 'a', 0, 'b', 0, 'c'},  // odd byte short of the last unit
  };
  for (const auto& bytes : cases) {
    for (bool unicode : {true, false}) {
      // In the 8-bit form the last case needs only 3 bytes after its count, so it reads
      // successfully and is left out.
      if (!unicode && bytes.size() == 9) continue;  // 3 bytes present: valid 8-bit
      MemoryStream s(bytes);
      std::u16string text = u"unchanged";
      EXPECT_FALSE(rt::ReadAString(s, text, unicode));
      EXPECT_EQ(text, u"unchanged");
    }
  }
}

// The safety limit (thousands of stored units) refuses a longer string even
// when the stream holds it all; 0 lifts the limit.
TEST(StringStream, SafetyLimitRefusesLongerStrings) {
  struct Case {
    int32_t limit;
    size_t length;
    bool accepted;
  };
  // Limit 1 allows 1000 units and refuses 1001; both 0 and -1 leave the stream's length as the
  // only bound.
  const Case cases[] = {
      {1, 1000, true}, {1, 1001, false}, {2, 2000, true}, {2, 2001, false}, {0, 9000, true}, {-1, 9000, true},
  };
  for (const Case& c : cases) {
    for (bool unicode : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "limit " << c.limit << " length " << c.length << " unicode " << unicode);
      const std::u16string stored(c.length, u'x');
      MemoryStream s(Written(stored, unicode));
      // Set after writing, since the limit is checked only when reading.
      rt::set_global_string_safety_limit(c.limit);
      std::u16string text = u"unchanged";
      EXPECT_EQ(rt::ReadAString(s, text, unicode), c.accepted);
      EXPECT_EQ(text, c.accepted ? stored : u"unchanged");
    }
  }
  // Restores the default so later tests read under it.
  rt::set_global_string_safety_limit(rt::kDefaultStringSafetyLimit);
  // The default takes a whole 2 MB text chunk of UTF-16 units.
  const std::u16string chunk(1u << 20, u'y');
  MemoryStream s(Written(chunk, true));
  std::u16string text;
  EXPECT_TRUE(rt::ReadAString(s, text, true));
  EXPECT_EQ(text.size(), chunk.size());
}

}  // namespace
