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
  const std::u16string texts[] = {
      u"",
      u"a",
      u"Haus und Hof",
      u"\U0001F600 smile \U00010348 gothic",  // non-BMP: surrogate pairs
      u"\x0627\x0644\x0639\x0631\x0628\x064A\x0629 \x4E2D\x6587",
      std::u16string(70000, u'x'),  // longer than 65535 units
  };
  for (bool unicode : {true, false}) {
    MemoryStream s;
    for (const auto& t : texts) ASSERT_TRUE(rt::WriteAString(s, t, unicode, 1252));
    ASSERT_TRUE(s.Seek(0));
    for (const auto& t : texts) {
      std::u16string back = u"old";
      ASSERT_TRUE(rt::ReadAString(s, back, unicode, 1252));
      if (unicode) {
        EXPECT_EQ(back, t);
      } else {
        EXPECT_EQ(back.size(), t.size() - (t.find(u"\U0001F600") != std::u16string::npos ? 2 : 0));
      }
    }
    EXPECT_EQ(s.Remaining(), 0);
  }
}

TEST(StringStream, StoredBytesAreCountThenUnits) {
  EXPECT_EQ(Written(u"", true), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Written(u"", false), (std::vector<uint8_t>{0, 0, 0, 0}));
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
  const std::vector<uint8_t> cases[] = {
      {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0},  // 2^31-1 units with 2 bytes present
      {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0},  // negative
      {0x00, 0x00, 0x00, 0x80},          // most negative
      {0x03, 0x00, 0x00, 0x00, 'a', 0, 'b', 0, 'c'},  // odd byte short of the last unit
  };
  for (const auto& bytes : cases) {
    for (bool unicode : {true, false}) {
      if (!unicode && bytes.size() == 9) continue;  // 3 bytes present: valid 8-bit
      MemoryStream s(bytes);
      std::u16string text = u"unchanged";
      EXPECT_FALSE(rt::ReadAString(s, text, unicode));
      EXPECT_EQ(text, u"unchanged");
    }
  }
}

}  // namespace
