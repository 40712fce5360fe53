#include "runtime/file_buffer_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> Utf16(std::u16string_view s, bool big_endian) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    const uint8_t lo = c & 0xFF, hi = c >> 8;
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  }
  return out;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  uint8_t code;
  int32_t skipped;  // byte-order-mark bytes
};

TEST(FileBufferType, Table) {
  const std::u16string russian = u"\x041F\x0440\x0438\x0432\x0435\x0442 \x043C\x0438\x0440\r\n";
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
    const uint8_t* start = c.bytes.data();
    const rt::FileBufferTypeAnswer a = rt::FileBufferType(start, c.bytes.size());
    EXPECT_EQ(a.code, c.code) << c.name;
    EXPECT_EQ(start, c.bytes.data() + c.skipped) << c.name;
    EXPECT_EQ(a.detail, c.skipped) << c.name;
    EXPECT_EQ(a.extra, c.skipped ? 1 : 0) << c.name;
  }
}

TEST(FileBufferType, LooksOnlyAtTheFirstBytesForUtf16) {
  // A long ASCII UTF-16 text followed by bytes without zeros is still UTF-16.
  std::vector<uint8_t> bytes = Utf16(std::u16string(3000, u'a'), false);
  bytes.insert(bytes.end(), 10000, 'x');
  const uint8_t* start = bytes.data();
  EXPECT_EQ(rt::FileBufferType(start, bytes.size()).code, 4);
}

}  // namespace
