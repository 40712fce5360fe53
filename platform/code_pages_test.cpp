#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

using namespace std::string_literals;

struct KnownText {
  uint32_t code_page;
  std::u16string text;
  std::string bytes;  // as written by an independent encoder
};

const KnownText kKnown[] = {
    {1252, u"caf\u00E9 \u20AC", "caf\xE9 \x80"},
    {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
    {932, u"\u65E5\u672C\u8A9E \uFF71", "\x93\xFA\x96\x7B\x8C\xEA \xB1"},
    {65001, u"\u00E9\u20AC\U0001D11E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
    {1200, u"A\u20AC\U0001D11E", "A\0\xAC\x20\x34\xD8\x1E\xDD"s},
    {1201, u"A\u20AC", "\0A\x20\xAC"s},
    {12000, u"A\U0001D11E", "A\0\0\0\x1E\xD1\x01\0"s},
    {12001, u"A", "\0\0\0A"s},
    {936, u"\u4E2D", "\xD6\xD0"},
    {949, u"\uD55C", "\xC7\xD1"},
    {950, u"\u4E2D", "\xA4\xA4"},
    {54936, u"\U0001D11E", "\x94\x32\xBE\x34"},
    {866, u"\u042F", "\x9F"},
    {20866, u"\u0410", "\xE1"},
    {28605, u"\u20AC", "\xA4"},
    {437, u"\u00E9", "\x82"},
    {50220, u"\u65E5\u672C", "\x1B$BF|K\\\x1B(B"},
    {10029, u"\u0104", "\x84"},
    {720, u"\u0634", "\xAC"},
};

TEST(CodePages, KnownTextsEncodeAndDecodeBothWays) {
  for (const auto& k : kKnown) {
    SCOPED_TRACE(testing::Message() << "code page " << k.code_page << " (" << CodePageName(k.code_page)
                                    << ")");
    ASSERT_TRUE(IsKnownCodePage(k.code_page));
    std::string bytes;
    Conversion e = Encode(k.text, k.code_page, bytes);
    EXPECT_TRUE(e.ok);
    EXPECT_FALSE(e.lossy);
    EXPECT_EQ(e.consumed, k.text.size());
    EXPECT_EQ(bytes, k.bytes);
    std::u16string text;
    Conversion d = Decode(k.bytes, k.code_page, text);
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.lossy);
    EXPECT_EQ(d.consumed, k.bytes.size());
    EXPECT_EQ(text, k.text);
  }
}

TEST(CodePages, EveryByteOfWindowsSingleBytePagesSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (uint32_t cp : {1250u, 1251u, 1252u, 1254u}) {
    SCOPED_TRACE(cp);
    EXPECT_TRUE(IsSingleByteCodePage(cp));
    std::u16string text;
    EXPECT_FALSE(Decode(all, cp, text).lossy);
    ASSERT_EQ(text.size(), 256u);
    std::string back;
    EXPECT_FALSE(Encode(text, cp, back).lossy);
    EXPECT_EQ(back, all);
  }
  EXPECT_EQ(DecodeText("\x81\x8D", 1252), u"\u0081\u008D");
  // HZ goes through ICU; the closing "~}" is optional.
  EXPECT_EQ(DecodeText(EncodeText(u"a\u4E2D", 52936), 52936), u"a\u4E2D");
  EXPECT_EQ(DecodeText("~{VP~}", 52936), u"\u4E2D");
  for (uint32_t cp : {932u, 936u, 65001u, 1200u}) EXPECT_FALSE(IsSingleByteCodePage(cp)) << cp;
}

TEST(CodePages, ReplacementsAreReportedAsLossy) {
  struct DecodeCase {
    uint32_t code_page;
    std::string bytes;
    std::u16string text;
  };
  const DecodeCase decodes[] = {
      {65001,
       "a\xC0\xAF"
       "b",
       u"a\uFFFD\uFFFDb"},  // overlong
      {65001,
       "a\xE0\x80\x80"
       "b",
       u"a\uFFFD\uFFFD\uFFFDb"},                                 // overlong three-byte U+0000
      {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {65001, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {65001, "x\xE2\x82", u"x\uFFFD"},                          // cut short at the end
      {65001, "\xE2\x82x", u"\uFFFDx"},                          // cut short inside
      {1200, "A\0B"s, u"A\uFFFD"},                               // odd byte
      {12000, "\0\0\x11\0"s, u"\uFFFD"},                         // past U+10FFFF
      {932, "a\x81", u"a\uFFFD"},                                // lead byte alone
      {1253, "\xAA", u"\uFFFD"},                                 // undefined in Greek
  };
  for (const auto& c : decodes) {
    SCOPED_TRACE(testing::Message() << c.code_page << " " << testing::PrintToString(c.bytes));
    std::u16string text;
    Conversion r = Decode(c.bytes, c.code_page, text);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.lossy);
    EXPECT_EQ(text, c.text);
  }
  struct EncodeCase {
    uint32_t code_page;
    std::u16string text;
    std::string bytes;
    bool lossy;
  };
  const EncodeCase encodes[] = {
      {1252, u"a\u65E5\u672Cb", "a??b", true},
      {1252, u"\U0001D11E", "?", true},  // one mark for a whole pair
      {932, u"\u0416\u0101", "\x84\x47?", true},
      {50220, u"\u65E5\u0101\u65E5", "\x1B$BF|\x1B(B?\x1B$BF|\x1B(B", true},
      {65001,
       u"a\xD800"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       true},
      {1200, u"\xDC00", "\x00\xDC"s, false},  // unpaired surrogates pass through UTF-16
  };
  for (const auto& c : encodes) {
    SCOPED_TRACE(c.code_page);
    std::string bytes;
    Conversion r = Encode(c.text, c.code_page, bytes);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lossy, c.lossy);
    EXPECT_EQ(bytes, c.bytes);
  }
}

// Decoding in chunks of every small size, carrying the unconsumed tail over,
// gives the same text as decoding whole and never reports a replacement.
TEST(CodePages, ChunksNeverSplitACharacter) {
  const std::u16string text = u"Tr\u00E8s \u65E5\u672C\u8A9E \U0001D11E end \u4E2D\u6587 \u00E9";
  for (uint32_t cp : {65001u, 1200u, 1201u, 12000u, 932u, 936u, 54936u, 949u, 950u}) {
    std::string bytes;
    const bool unicode = cp == 65001u || cp == 1200u || cp == 1201u || cp == 12000u || cp == 54936u;
    const Conversion e = Encode(unicode ? text : std::u16string(u"\u65E5\u672C abc \u4E2D"), cp, bytes);
    ASSERT_FALSE(e.lossy) << cp;
    std::u16string whole;
    Decode(bytes, cp, whole);
    for (size_t size = 1; size <= 7; ++size) {
      SCOPED_TRACE(testing::Message() << "code page " << cp << ", chunks of " << size);
      std::u16string joined;
      std::string carry;
      size_t pos = 0;
      while (pos < bytes.size()) {
        const size_t take = std::min(size, bytes.size() - pos);
        carry += bytes.substr(pos, take);
        pos += take;
        std::u16string part;
        Conversion r = DecodeChunk(carry, cp, part);
        ASSERT_TRUE(r.ok);
        ASSERT_FALSE(r.lossy);
        ASSERT_LE(r.consumed, carry.size());
        if (!part.empty()) {
          ASSERT_FALSE(part.back() >= 0xD800 && part.back() <= 0xDBFF) << "half a pair";
        }
        joined += part;
        carry.erase(0, r.consumed);
      }
      EXPECT_TRUE(carry.empty());
      EXPECT_EQ(joined, whole);
    }
  }
}

// The valid prefix stops before the first bad or cut character, and decodes
// what it keeps as a whole decoding does, over and over with the same page.
TEST(CodePages, ValidPrefixStopsBeforeTheFirstBadOrCutCharacter) {
  const std::string day = "\x93\xFA";  // U+65E5 in Shift-JIS
  const struct {
    std::string bytes;
    size_t consumed;
  } cases[] = {
      {"ab" + day + "c", 5},
      {"ab" + day + "\x81 " + day, 4},  // a lead byte and a byte that cannot end it
      {day + "\xFF\xFF" + day, 2},
      {"\xFF" + day, 0},
      {"x" + day + "\x93", 3},  // a character cut by the end
      {"", 0},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.bytes);
      std::u16string out = u"old";
      const Conversion r = DecodeValidPrefix(c.bytes, 932, out);
      EXPECT_TRUE(r.ok);
      EXPECT_FALSE(r.lossy);
      EXPECT_EQ(r.consumed, c.consumed);
      EXPECT_EQ(out, DecodeText(c.bytes.substr(0, c.consumed), 932));
    }
  }
  std::u16string out;
  EXPECT_FALSE(DecodeValidPrefix("abc", kCodePageUtf8, out).ok);
  EXPECT_FALSE(DecodeValidPrefix("abc", 1252, out).ok);
}

TEST(CodePages, UnknownPagesAndByteOrderMarks) {
  for (uint32_t cp : {0u, 1u, 12345u, 99999u}) {
    EXPECT_FALSE(IsKnownCodePage(cp)) << cp;
    std::u16string text = u"old";
    EXPECT_FALSE(Decode("abc", cp, text).ok);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(EncodeText(u"abc", cp).empty());
  }
  struct BomCase {
    std::string bytes;
    uint32_t code_page;
    size_t length;
  };
  const BomCase boms[] = {
      {"\xEF\xBB\xBFx", 65001, 3}, {"\xFF\xFEx\0"s, 1200, 2},
      {"\xFE\xFF\0x"s, 1201, 2},   {"\xFF\xFE\0\0"s, 12000, 4},
      {"\0\0\xFE\xFF"s, 12001, 4}, {"plain", 0, 0},
      {"\xEF\xBB", 0, 0},          {"", 0, 0},
  };
  for (const auto& b : boms) {
    size_t length = 99;
    EXPECT_EQ(BomCodePage(b.bytes, &length), b.code_page);
    EXPECT_EQ(length, b.length);
  }
}

}  // namespace
}  // namespace platform
