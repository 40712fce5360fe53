#include "platform/code_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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

// Encodings of each kind of page: whole round trips, characters the page
// lacks, unpaired surrogates. The bytes are an independent encoder's, with
// '?' for each character (or whole surrogate pair) the page cannot hold.
struct EncodeCase {
  uint32_t code_page;
  std::u16string text;
  std::string bytes;
  bool lossy;
};

const EncodeCase kEncodings[] = {
    {1252, u"Gr\u00FC\u00DFe na\u00EFve \u201Cquoted\u201D \u20AC \u0153 \u0178",
     "Gr\xFC\xDF"
     "e na\xEFve \x93quoted\x94 \x80 \x9C \x9F",
     false},
    {1251, u"\u0421\u044A\u0435\u0448\u044C \u0451\u0436 \u2116 \u0402",
     "\xD1\xFA\xE5\xF8\xFC \xB8\xE6 \xB9 \x80", false},
    {932, u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3001 \uFF71\uFF72 \u2460",
     "\x93\xFA\x96{\x8C\xEA\x82\xCC\x83"
     "e\x83L\x83X\x83g\x81"
     "A \xB1\xB2 \x87@",
     false},
    {936, u"\u4E2D\u6587\u6587\u5B57\uFF0C\u8BED\u6599\u5E93\u3002",
     "\xD6\xD0\xCE\xC4\xCE\xC4\xD7\xD6\xA3\xAC\xD3\xEF\xC1\xCF\xBF\xE2\xA1\xA3", false},
    {949, u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8 \u6F22\u5B57",
     "\xC7\xD1\xB1\xB9\xBE\xEE \xC5\xD8\xBD\xBA\xC6\xAE \xF9\xD3\xED\xAE", false},
    {950, u"\u7E41\u9AD4\u4E2D\u6587\uFF0C\u8A9E\u6599\u5EAB\u3002",
     "\xC1"
     "c\xC5\xE9\xA4\xA4\xA4\xE5\xA1"
     "A\xBBy\xAE\xC6\xAEw\xA1"
     "C",
     false},
    {1258, u"\u0111 \u01A0 \u01B0 \u20AB e\u0301", "\xF0 \xD5 \xFD \xFE e\xEC", false},
    {65001, u"\u00E9\u20AC\U0001D11E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", false},
    {50220, u"\u65E5\u672C abc \u65E5", "\x1B$BF|K\\\x1B(B abc \x1B$BF|\x1B(B", false},
    // HZ through ICU: each text starts with "~}", and a text that ends in
    // Chinese is left without its closing "~}", which readers allow.
    {52936, u"a\u4E2D\u6587b", "~}a~{VPND~}b", false},
    {1252, u"a\u0416b\U0001D11E", "a?b?", true},
    {1251, u"\u00E9\u0416", "?\xC6", true},
    {932, u"\u0101\u65E5\U0001D11E", "?\x93\xFA?", true},
    {936, u"\u0E01\u4E2D", "?\xD6\xD0", true},
    {949, u"\u0E01\uD55C", "?\xC7\xD1", true},
    {950, u"\u0E01\u4E2D", "?\xA4\xA4", true},
    {1258, u"Ti\u1EBFng", "Ti?ng", true},  // precomposed: not in the page
    {50220, u"\u65E5\u0101\u65E5", "\x1B$BF|\x1B(B?\x1B$BF|\x1B(B", true},
    {52936, u"a\u0E01\u4E2D", "~}a?~{VP", true},
    {932, u"a\xD800", "a?", true},  // a lead surrogate cut by the end
    {932,
     u"\xD800"
     "b\xDC00",
     "?b?", true},
    {949, u"\xDC00\xD800\uD55C", "??\xC7\xD1", true},
    {52936, u"a\xDC00", "~}a?", true},
    {1252,
     u"\xD800"
     "b",
     "?b", true},
    {65001,
     u"a\xD800"
     "b",
     "a\xEF\xBF\xBD"
     "b",
     true},
};

// Checks one encoding, and that the bytes of a clean one decode back.
void ExpectEncodes(const EncodeCase& c, int* failures = nullptr) {
  std::string bytes = "old";
  const Conversion r = Encode(c.text, c.code_page, bytes);
  std::u16string back;
  const bool decodes_back = c.lossy || (Decode(bytes, c.code_page, back).ok && back == c.text);
  if (failures != nullptr) {
    const bool good =
        r.ok && r.lossy == c.lossy && r.consumed == c.text.size() && bytes == c.bytes && decodes_back;
    if (!good) ++*failures;
    return;
  }
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.lossy, c.lossy);
  EXPECT_EQ(r.consumed, c.text.size());
  EXPECT_EQ(bytes, c.bytes);
  EXPECT_TRUE(decodes_back);
}

// Each page's converters are used again and again, between pages, after
// replacements and decodings of the same page: every use gives what the
// first did.
TEST(CodePages, EncodingOverAndOverGivesTheSameBytes) {
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : kEncodings) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", code page " << c.code_page << ", "
                                      << testing::PrintToString(c.bytes));
      ExpectEncodes(c);
      std::string bytes = "old";
      const Conversion empty = Encode(u"", c.code_page, bytes);
      EXPECT_TRUE(empty.ok);
      EXPECT_FALSE(empty.lossy);
      EXPECT_EQ(empty.consumed, 0u);
      EXPECT_EQ(bytes, "");
    }
  }
}

// A save writes a row at a time: the rows encoded one by one make the bytes
// of the whole text encoded at once.
TEST(CodePages, RowsEncodedOneByOneMakeTheWholeText) {
  const std::u16string words[] = {u"\u65E5\u672C", u"abc",    u"\u4E2D\u6587", u"\uD55C\uAD6D",
                                  u"\u0E01",       u"\u00E9", u"\U0001D11E",   u"\u0101x"};
  for (uint32_t cp : {932u, 936u, 949u, 950u, 1252u}) {
    SCOPED_TRACE(cp);
    std::u16string whole;
    std::string rows;
    bool lossy = false;
    for (int i = 0; i < 3000; ++i) {
      const std::u16string& w = words[(i * 7 + i / 8) % std::size(words)];
      whole += w;
      std::string row;
      const Conversion r = Encode(w, cp, row);
      ASSERT_TRUE(r.ok);
      lossy |= r.lossy;
      rows += row;
    }
    std::string bytes;
    const Conversion r = Encode(whole, cp, bytes);
    EXPECT_EQ(r.lossy, lossy);
    EXPECT_EQ(rows, bytes);
  }
}

// A decoding left in a shifted state or holding a cut sequence does not
// leak into the next use of the page's converters.
TEST(CodePages, AConverterLeftMidTextStartsAfreshForTheNextUse) {
  const struct {
    uint32_t code_page;
    std::string cut;  // ends inside a shifted run, a sequence cut short
  } cases[] = {{50220, "a\x1B$BF|K"}, {52936, "a~{VPN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    for (int round = 0; round < 3; ++round) {
      std::u16string part;
      ASSERT_TRUE(DecodeChunk(c.cut, c.code_page, part).ok);
      EXPECT_EQ(DecodeText("ab", c.code_page), u"ab");
      ASSERT_TRUE(DecodeChunk(c.cut, c.code_page, part).ok);
      EXPECT_EQ(DecodeText(EncodeText(u"x\u65E5", c.code_page), c.code_page), u"x\u65E5");
    }
  }
}

// Two threads encode and decode the same pages at once, many times: each
// gets what it would alone.
TEST(CodePages, TwoThreadsConvertTheSamePagesAtOnce) {
  int failures[2] = {0, 0};
  auto work = [](int* count) {
    for (int round = 0; round < 150; ++round)
      for (const auto& c : kEncodings) ExpectEncodes(c, count);
  };
  std::thread a(work, &failures[0]);
  std::thread b(work, &failures[1]);
  a.join();
  b.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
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
