/*
 * Checks FormatText against a table of formats, argument lists and expected outputs. The cases
 * cover grouping of whole and real numbers, explicit decimals, the int64 minimum, and missing,
 * mismatched or unknown placeholders.
 */
#include "runtime/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(Messages, FormatTextFillsPlaceholdersInOrder) {
  struct Case {
    std::u16string_view format;
    std::initializer_list<rt::FormatArg> args;
    std::u16string expected;
  };
  const std::u16string name = u"a.txt";
  // The real 1234567.0 under %n goes through Fixed with zero decimals. The whole number 3 under %f
  // gets the default two decimals, "3.00". The int64 minimum under %n takes the unsigned-magnitude
  // path.
  const Case cases[] = {
      {rt::msg::kFileNotFound, {name}, u"File not found: a.txt"},
      {rt::msg::kTextsLoadedFromFile, {1234567.0, u"list.txt"}, u"1,234,567 texts loaded from list.txt"},
      {u"%n|%n|%n", {999, 1000, -1234}, u"999|1,000|-1,234"},
      {u"%.2n %.1f %f", {1234.5, 2.25, 3}, u"1,234.50 2.2 3.00"},
      {u"%d%%", {size_t{42}}, u"42%"},
      {u"%d", {std::numeric_limits<int64_t>::min()}, u"-9223372036854775808"},
      {u"%n", {std::numeric_limits<int64_t>::min()}, u"-9,223,372,036,854,775,808"},
      {u"[%s] [%d]", {}, u"[] []"},  // missing arguments are left out
      {u"[%d]", {u"text"}, u"[]"},   // an argument of the wrong kind too
      {u"%q %", {1}, u"%q %"},       // unknown placeholders stay as they are
      {u"%s", {static_cast<const char16_t*>(nullptr)}, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(rt::FormatText(c.format, c.args), c.expected);
}

}  // namespace
