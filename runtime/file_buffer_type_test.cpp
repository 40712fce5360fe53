/*
 * Tests rt::FileBufferType, which sorts a byte buffer by text encoding. The call moves the
 * caller's start pointer past any byte-order mark and answers a code, the mark's length in detail
 * and a mark flag in extra. The table test covers inputs with marks, UTF-16 without marks, and
 * UTF-8 that is valid or broken. The second test builds long texts in several code pages with
 * platform::Encode, and UTF-8 texts with stray bytes in them. The last test shows that the UTF-16
 * guess rests on the bytes at the start of the buffer.
 */
#include "runtime/file_buffer_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/code_pages.h"

namespace {

// Copies the string's bytes unchanged, so an escape such as "\xEF" becomes a single byte.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Writes each UTF-16 unit as two bytes in the order asked for. For u'A' (0x0041), little-endian
// gives 41 00 and big-endian gives 00 41. A surrogate pair is just two units, and each is split
// the same way.
std::vector<uint8_t> Utf16(std::u16string_view s, bool big_endian) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    const uint8_t lo = c & 0xFF, hi = c >> 8;
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  }
  return out;
}

// Takes the first vector by value, so a braced byte list such as {0xFF, 0xFE} can be passed in and
// grown in place.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One row of a table: the input bytes, the code the call must answer, and how many leading bytes
// it must skip.
struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  uint8_t code;
  int32_t skipped;  // byte-order-mark bytes
};

TEST(FileBufferType, Table) {
  const std::u16string russian = u"\x041F\x0440\x0438\x0432\x0435\x0442 \x043C\x0438\x0440\r\n";
  // In this table, UTF-8 rows expect code 3, UTF-16 little-endian rows 4, big-endian rows 8, empty
  // or plain ASCII 1, and other 8-bit bytes 2. Only the rows with a mark expect skipped bytes. A
  // lone 0xFF is not a mark. UTF-8 cut inside its last character still counts as UTF-8, but a lone
  // lead byte with no valid sequence before it does not.
  const Case cases[] = {
      {"empty", {}, 1, 0},
      {"ascii", Bytes("Hello world\r\n"), 1, 0},
      {"utf8 bom", Bytes("\xEF\xBB\xBFHello"), 3, 3},
      {"utf8 bom only", Bytes("\xEF\xBB\xBF"), 3, 3},
      {"utf16le bom", Cat({0xFF, 0xFE}, Utf16(u"Hi", false)), 4, 2},
      {"utf16be bom", Cat({0xFE, 0xFF}, Utf16(u"Hi", true)), 8, 2},
      {"utf16le bom, cyrillic", Cat({0xFF, 0xFE}, Utf16(russian, false)), 4, 2},
      {"utf16le no bom", Utf16(u"The cat sat on the mat.\r\n", false), 4, 0},
      {"utf16be no bom", Utf16(u"The cat sat on the mat.\r\n", true), 8, 0},
      {"utf16le no bom, cyrillic", Utf16(russian, false), 4, 0},
      {"utf16be no bom, cyrillic", Utf16(russian, true), 8, 0},
      {"utf16le one unit", Utf16(u"a", false), 4, 0},
      {"utf8 no bom", Bytes("caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC \xF0\x9F\x98\x80"), 3, 0},
      {"utf8 cut in last char", Bytes("caf\xC3\xA9 \xE2\x82"), 3, 0},
      {"latin1", Bytes("caf\xE9 na\xEFve"), 2, 0},
      {"cp1252 quotes", Bytes("\x93quoted\x94"), 2, 0},
      {"lone lead byte at end", Bytes("abc\xC3"), 2, 0},
      {"overlong utf8", Bytes("a\xC0\xAFz"), 2, 0},
      {"utf8 surrogate", Bytes("a\xED\xA0\x80z"), 2, 0},
      {"above U+10FFFF", Bytes("a\xF4\x90\x80\x80z"), 2, 0},
      {"ff alone", Bytes("\xFF"), 2, 0},
  };
  for (const Case& c : cases) {
    // start is a separate variable because the call may move it. For an empty vector data() may be
    // null, and the check below then compares it with itself.
    const uint8_t* start = c.bytes.data();
    const rt::FileBufferTypeAnswer a = rt::FileBufferType(start, c.bytes.size());
    EXPECT_EQ(a.code, c.code) << c.name;
    // After the call, start must point just past the mark: 3 bytes on for a UTF-8 mark, 2 for a
    // UTF-16 one, and unmoved otherwise.
    EXPECT_EQ(start, c.bytes.data() + c.skipped) << c.name;
    EXPECT_EQ(a.detail, c.skipped) << c.name;
    // extra must be 1 exactly for the rows that have a mark.
    EXPECT_EQ(a.extra, c.skipped ? 1 : 0) << c.name;
  }
}

// Texts written for these tests, in the scripts the rule must tell apart.
const std::u16string kGerman =
    u"\u00DCber die Br\u00FCcke gehen t\u00E4glich viele Menschen. Die Stra\u00DFe f\u00FChrt an einem "
    u"gro\u00DFen Geb\u00E4ude vorbei, wo Kinder fr\u00F6hlich spielen und M\u00FCtter Kaffee trinken. "
    u"\u201ESch\u00F6n\u201C, sagte er \u2013 und ging weiter.\r\n";
const std::u16string kRussian =
    u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
    u"\u043C\u044F\u0433\u043A\u0438\u0445 \u0431\u0443\u043B\u043E\u043A, \u0434\u0430 \u0432\u044B\u043F"
    u"\u0435\u0439 \u0447\u0430\u044E. \u00AB\u041E\u041D \u0421\u041A\u0410\u0417\u0410\u041B\u00BB: "
    u"\u0401\u041B\u041A\u0410 \u0438 \u0451\u043B\u043A\u0430 \u2014 "
    u"\u041F\u0420\u0418\u0412\u0415\u0422!\r\n";
const std::u16string kJapanese =
    u"\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E\u3060\u7121\u3044\u3002"
    u"\u3069\u3053\u3067\u751F\u308C\u305F\u304B\u3068\u3093\u3068\u898B\u5F53\u304C\u3064\u304B\u306C"
    u"\u3002\u30CB\u30E3\u30FC\u30CB\u30E3\u30FC\u6CE3\u3044\u3066\u3044\u305F\u3002\r\n";
const std::u16string kChinese =
    u"\u5929\u5730\u7384\u9EC4\uFF0C\u5B87\u5B99\u6D2A\u8352\u3002\u65E5\u6708\u76C8\u6603\uFF0C\u8FB0"
    u"\u5BBF\u5217\u5F20\u3002\u5BD2\u6765\u6691\u5F80\uFF0C\u79CB\u6536\u51AC\u85CF\u3002\r\n";

// Encodes the text once into the code page, then lays that encoding end to end `times` times. The
// detector thus sees a long text in a single 8-bit or multi-byte page.
std::vector<uint8_t> Repeated(std::u16string_view text, uint32_t cp, int times) {
  std::string one;
  EXPECT_TRUE(platform::Encode(text, cp, one).ok) << cp;
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), one.begin(), one.end());
  return out;
}

// UTF-8 with a stray byte (of the kinds a damaged or mixed file holds) put
// before every `every`-th copy of the text.
std::vector<uint8_t> Utf8WithStrays(std::u16string_view text, int times, int every) {
  std::string one;
  EXPECT_TRUE(platform::Encode(text, platform::kCodePageUtf8, one).ok);
  const uint8_t strays[] = {0xFF, 0x80, 0xE4, 0xC3, 0xFC};  // the last three lead no valid sequence here
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) {
    // A stray byte goes before copies 0, every, 2*every and so on, cycling through the five bytes
    // by (i / every) % 5. With 40 copies and every = 2 that makes 20 strays, and each byte is used
    // four times.
    if (i % every == 0) out.push_back(strays[(i / every) % 5]);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// Valid UTF-8 with a few stray bytes is UTF-8; texts in 8-bit pages, also
// multi-byte Far-Eastern ones, are not, however long.
TEST(FileBufferType, StrayBytesInUtf8AndEightBitTexts) {
  // 5000 ASCII bytes come first, so the first stray byte appears only far into the buffer.
  const std::vector<uint8_t> ascii_start(5000, 'a');
  // The UTF-8 rows must answer 3 even with a stray before every copy of a long line. The row with
  // one stray per two-character copy must answer 2, and so must every row in an 8-bit or
  // multi-byte page.
  const Case cases[] = {
      {"German utf8, a stray byte every 4 lines", Utf8WithStrays(kGerman, 40, 4), 3, 0},
      {"Russian utf8, a stray byte every 2 lines", Utf8WithStrays(kRussian, 40, 2), 3, 0},
      {"Japanese utf8, a stray byte every line", Utf8WithStrays(kJapanese, 40, 1), 3, 0},
      {"stray byte after an ASCII start", Cat(ascii_start, Utf8WithStrays(kGerman, 20, 5)), 3, 0},
      {"a stray byte for every valid one", Utf8WithStrays(u"\u00E4a", 40, 1), 2, 0},
      {"German 1252", Repeated(kGerman, 1252, 40), 2, 0},
      {"Russian 1251", Repeated(kRussian, 1251, 40), 2, 0},
      {"Russian KOI8-R", Repeated(kRussian, 20866, 40), 2, 0},
      {"Russian 866", Repeated(kRussian, 866, 40), 2, 0},
      {"Japanese Shift-JIS", Repeated(kJapanese, 932, 40), 2, 0},
      {"Japanese EUC-JP", Repeated(kJapanese, 20932, 40), 2, 0},
      {"Chinese GBK", Repeated(kChinese, 936, 40), 2, 0},
      {"Chinese GB18030", Repeated(kChinese, 54936, 40), 2, 0},
  };
  for (const Case& c : cases) {
    const uint8_t* start = c.bytes.data();
    EXPECT_EQ(rt::FileBufferType(start, c.bytes.size()).code, c.code) << c.name;
  }
}

// 3000 'a' units in little-endian order make 6000 bytes, with a zero in every second byte.
TEST(FileBufferType, LooksOnlyAtTheFirstBytesForUtf16) {
  // A long ASCII UTF-16 text followed by bytes without zeros is still UTF-16.
  std::vector<uint8_t> bytes = Utf16(std::u16string(3000, u'a'), false);
  // The 10000 'x' bytes that follow hold no zeros, yet the answer stays 4. So the zero pattern
  // near the start decides.
  bytes.insert(bytes.end(), 10000, 'x');
  const uint8_t* start = bytes.data();
  EXPECT_EQ(rt::FileBufferType(start, bytes.size()).code, 4);
}

}  // namespace
