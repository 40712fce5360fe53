/*
 * Checks IniFile against files written to a temporary folder and against texts parsed in memory:
 * decoding by byte-order mark or given code page, failure on a missing file or unknown page, the
 * parser's line rules, the number readers' fallbacks and a write, save and reload round trip. The
 * fixture gives the tests a folder and a helper that writes raw bytes there.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/utf.h"
#include "tests/support/test_env.h"

namespace platform {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  const cv_test::TempFolder folder_{"ini_file_test"};
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(WriteFileAtomically(path, bytes));
    return path;
  }
  // Declared after folder_, so it is set from a folder that already exists; members start in
  // declaration order.
  const std::string dir_ = folder_.path();
};

// "[Général]\nClé=été\n" in each encoding the reader knows.
std::string Utf16(std::u16string_view text, bool big_endian) {
  // Splits each unit into two bytes in the asked order and adds no mark; callers prepend
  // "\xFF\xFE" or "\xFE\xFF".
  std::string out;
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST_F(IniFileTest, ReadsEveryEncodingByItsMarkOrTheGivenCodePage) {
  // CRLF breaks and uppercase accented lookups test line handling and ICU folding together, as
  // U+00C9 must match U+00E9.
  const std::u16string text = u"[G\u00E9n\u00E9ral]\r\nCl\u00E9=\u00E9t\u00E9 \u20AC\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t code_page;
  } cases[] = {
      {"utf8.ini", "\xEF\xBB\xBF" + ToUtf8(text), 1252},
      {"utf16le.ini", "\xFF\xFE" + Utf16(text, false), 1252},
      {"utf16be.ini", "\xFE\xFF" + Utf16(text, true), 1252},
      // Without a mark: the given 8-bit page (0x80 is the euro sign in 1252).
      {"cp1252.ini", "[G\xE9n\xE9ral]\r\nCl\xE9=\xE9t\xE9 \x80\r\n", 1252},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile ini;
    ASSERT_TRUE(ini.LoadFromFile(Write(c.name, c.bytes), c.code_page));
    EXPECT_EQ(ini.ReadString(u"G\u00C9N\u00C9RAL", u"CL\u00C9", u"?"), u"\u00E9t\u00E9 \u20AC");
  }
}

TEST_F(IniFileTest, MissingFileOrUnknownCodePageGivesFalseAndNothing) {
  IniFile ini;
  EXPECT_FALSE(ini.LoadFromFile(dir_ + "/none.ini", 1252));
  // The file exists, so the false comes from page 99999; LoadFromFile clears first, so section a
  // is never kept.
  EXPECT_FALSE(ini.LoadFromFile(Write("x.ini", "[a]\nb=c\n"), 99999));
  EXPECT_FALSE(ini.SectionExists(u"a"));
}

TEST(IniFileParse, NamesIgnoreCaseBlanksGoFirstKeyWins) {
  // orphan precedes any header and is dropped, the lowercase repeat of Show Toolbar loses to the
  // first, "[general]" reopens General and "a=b=c" splits at the first '='.
  const IniFile ini(
      u"; comment\n"
      u"orphan=before any section\n"
      u"[ General ]\n"
      u"  Show Toolbar  =  YES  \n"
      u"show toolbar=NO\n"
      u"# another comment\n"
      u"no equals sign here\n"
      u"quoted=\"a b\"\n"
      u"empty=\n"
      u"[general]\n"
      u"later=1\n"
      u"[Other]\n"
      u"a=b=c\n");
  EXPECT_EQ(ini.ReadString(u"GENERAL", u"SHOW TOOLBAR", u"d"), u"YES");
  EXPECT_EQ(ini.ReadString(u"general", u"later", u"d"), u"1");
  EXPECT_EQ(ini.ReadString(u"General", u"quoted", u"d"), u"\"a b\"");
  EXPECT_TRUE(ini.ValueExists(u"General", u"empty"));
  EXPECT_EQ(ini.ReadString(u"General", u"empty", u"d"), u"");
  EXPECT_EQ(ini.ReadString(u"General", u"orphan", u"d"), u"d");
  EXPECT_EQ(ini.ReadString(u"General", u"no equals sign here", u"d"), u"d");
  EXPECT_EQ(ini.ReadString(u"other", u"a", u"d"), u"b=c");
  EXPECT_EQ(ini.ReadString(u"missing", u"a", u"d"), u"d");
  EXPECT_FALSE(ini.SectionExists(u"missing"));
}

TEST(IniFileParse, IntegersAndFloatsFallBackToTheDefault) {
  struct IntCase {
    const char16_t* text;
    int32_t expected;
  } ints[] = {
      {u"42", 42},
      {u" -7 ", -7},
      {u"+5", 5},
      {u"2147483647", 2147483647},
      {u"-2147483648", INT32_MIN},
      {u"2147483648", -99},
      {u"$FF", 255},
      {u"0x10", 16},
      {u"$FFFFFFFF", -1},
      {u"12abc", -99},
      {u"", -99},
      {u"1.5", -99},
      {u"-", -99},
      {u"\u0661", -99},
  };
  for (const auto& c : ints) {
    // Each case gets its own one-key text and -99 as default, so -99 marks a rejected text: out of
    // range, trailing junk, a decimal point, a bare sign or a non-ASCII digit.
    const IniFile ini(std::u16string(u"[s]\nk=") + c.text + u"\n");
    EXPECT_EQ(ini.ReadInteger(u"s", u"k", -99), c.expected) << platform::ToUtf8(c.text);
  }
  struct FloatCase {
    const char16_t* text;
    double expected;
  } floats[] = {
      {u"1.5", 1.5},  {u"-0.25", -0.25}, {u"3", 3.0}, {u"+2.5", 2.5}, {u"1e2", 100.0},
      {u"1,5", -1.0}, {u"abc", -1.0},    {u"", -1.0}, {u"inf", -1.0}, {u"nan", -1.0},
  };
  for (const auto& c : floats) {
    const IniFile ini(std::u16string(u"[s]\nk=") + c.text + u"\n");
    // -1 marks rejection: a comma, letters, empty text, and inf or nan, which from_chars reads but
    // isfinite refuses.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"s", u"k", -1.0), c.expected) << platform::ToUtf8(c.text);
  }
  // An empty IniFile has no sections, so the default comes back.
  EXPECT_EQ(IniFile().ReadInteger(u"s", u"k", 3), 3);
}

TEST_F(IniFileTest, WrittenFileReadsBack) {
  IniFile ini;
  ini.WriteString(u"Folders", u"texts", u"/home/\u00E9");
  // The section names differ only in case, so the four writes land in two sections and the fourth
  // replaces the value of texts.
  ini.WriteInteger(u"folders", u"n", -12);
  ini.WriteFloat(u"Other", u"f", 1.25);
  ini.WriteString(u"FOLDERS", u"TEXTS", u"/srv");
  const std::string path = dir_ + "/out.ini";
  ASSERT_TRUE(ini.SaveToFile(path));
  IniFile back;
  // The mark written by SaveToFile overrides 1252, so the accented path reads back intact.
  ASSERT_TRUE(back.LoadFromFile(path, 1252));
  EXPECT_EQ(back.ReadString(u"folders", u"texts", u""), u"/srv");
  EXPECT_EQ(back.ReadInteger(u"Folders", u"n", 0), -12);
  EXPECT_DOUBLE_EQ(back.ReadFloat(u"other", u"f", 0), 1.25);
  back.EraseSection(u"other");
  EXPECT_FALSE(back.SectionExists(u"Other"));
}

}  // namespace
}  // namespace platform
