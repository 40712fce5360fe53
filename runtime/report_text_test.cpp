#include "runtime/report_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(ReportText, NumIsTheDecimalText) {
  const struct {
    int64_t value;
    const char16_t* text;
  } cases[] = {
      {0, u"0"},
      {7, u"7"},
      {-12, u"-12"},
      {1000000, u"1000000"},  // no group separators
      {std::numeric_limits<int64_t>::max(), u"9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), u"-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::Num(c.value), c.text) << c.value;
}

// Numbers and dates formatted with snprintf come out unchanged; other text is
// read as UTF-8.
TEST(ReportText, U16ReadsUtf8) {
  EXPECT_EQ(rt::U16("20261212 0.50"), u"20261212 0.50");
  EXPECT_EQ(rt::U16(""), u"");
  EXPECT_EQ(rt::U16("caf\xC3\xA9 \xE6\xBC\xA2"), u"caf\u00E9 \u6F22");
}

}  // namespace
