/*
 * Tests the user list reader that TEntityRecList builds on, then the entity list, the decoder and
 * the HTML helpers. CollectingReader records each entry the reader hands to AddIfFormatOK, and
 * Read feeds it bytes through a memory stream. The reader tests can thus compare the entries read
 * from UTF-16 in both byte orders, from UTF-8 with a byte order mark and from 8-bit code pages.
 * The entity tests build lists from entries, defaults and temporary files. They then decode whole
 * texts and texts cut at every position, and check escaping and tag colouring.
 */
#include "engine/texts/html_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/texts/simple_user_text_file_reader.h"
#include "platform/code_pages.h"
#include "platform/stream.h"
#include "platform/utf.h"

namespace cv {
namespace {

class CollectingReader : public TSimpleUserTextFileReader {
 public:
  void AddIfFormatOK(const std::u16string& s) override {
    // Throws on one entry so a test can see how the reader reports a failure raised while it adds
    // entries.
    if (s == u"boom") throw std::logic_error("refused");
    entries.push_back(s);
  }
  std::vector<std::u16string> entries;
};

std::vector<uint8_t> Utf16Bytes(std::u16string_view text, bool big_endian) {
  // Starts with the byte order mark for the chosen order, then writes each unit high byte first
  // when big-endian.
  std::vector<uint8_t> out = big_endian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
  for (char16_t c : text) {
    const uint8_t hi = static_cast<uint8_t>(c >> 8);
    const uint8_t lo = static_cast<uint8_t>(c & 0xFF);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  }
  return out;
}

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The code page is set before loading so that 8-bit bytes are read in it. Each call uses a fresh
// reader.
std::vector<std::u16string> Read(std::vector<uint8_t> bytes, uint32_t code_page = 1252) {
  CollectingReader reader;
  reader.code_page = code_page;
  platform::MemoryStream stream(std::move(bytes));
  EXPECT_TRUE(reader.LoadedFromStream(stream));
  return reader.entries;
}

// One list written in every form the reader takes gives the same entries:
// lines in CR LF, LF, CR and FF, commas, blanks trimmed, comments to the end
// of their line (commas inside them included), blank entries skipped.
TEST(UserListReader, EveryEncodingReadsTheSame) {
  // One list holds every case. ";" starts a comment that hides "a comment, hidden" and, on the
  // third line, "x, y". The FF ends "delta", and the last line yields only empty entries.
  const std::u16string list =
      u"alpha, beta\r\n; a comment, hidden\r\ngamma\n\n  delta  \f\u00E9t\u00E9,;x, y\r"
      u"last\r\n,,  ,\r\n";
  const std::vector<std::u16string> expected = {u"alpha", u"beta",          u"gamma",
                                                u"delta", u"\u00E9t\u00E9", u"last"};
  EXPECT_EQ(Read(Utf16Bytes(list, false)), expected);
  EXPECT_EQ(Read(Utf16Bytes(list, true)), expected);
  EXPECT_EQ(Read(Bytes(platform::EncodeText(list, 1252)), 1252), expected);
  // The UTF-8 byte order mark in front makes "été" read back the same as from the UTF-16 forms.
  EXPECT_EQ(Read(Bytes("\xEF\xBB\xBF" + platform::ToUtf8(list))), expected);

  const std::u16string cyrillic = u"\u0434\u0430, \u043D\u0435\u0442\r\n";
  const std::vector<std::u16string> words = {u"\u0434\u0430", u"\u043D\u0435\u0442"};
  // The Cyrillic words are encoded and read in code page 1251, and separately as big-endian
  // UTF-16.
  EXPECT_EQ(Read(Bytes(platform::EncodeText(cyrillic, 1251)), 1251), words);
  EXPECT_EQ(Read(Utf16Bytes(cyrillic, true)), words);
}

// In UTF-16 the parentheses and the vertical tab split entries, and "(" ends a ";" comment. In the
// 8-bit form they are ordinary characters, so the comment hides everything up to the line break.
TEST(UserListReader, EndCharactersDifferByForm) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> utf16;
    std::vector<std::u16string> eight_bit;
  } cases[] = {
      {u"a(b)c", {u"a", u"b", u"c"}, {u"a(b)c"}},
      {u"one\vtwo", {u"one", u"two"}, {u"one\vtwo"}},
      {u";note (x) y\nz", {u"x", u"y", u"z"}, {u"z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(Utf16Bytes(c.text, false)), c.utf16) << platform::ToUtf8(c.text);
    EXPECT_EQ(Read(Bytes(platform::EncodeText(c.text, 1252))), c.eight_bit) << platform::ToUtf8(c.text);
  }
}

TEST(UserListReader, ShortOddAndNulEndedStreams) {
  CollectingReader reader;
  platform::MemoryStream empty;
  // Both an empty stream and a one-byte stream fail to load.
  EXPECT_FALSE(reader.LoadedFromStream(empty));
  platform::MemoryStream one(Bytes("a"));
  EXPECT_FALSE(reader.LoadedFromStream(one));

  // A byte order mark alone loads and gives no entries.
  EXPECT_EQ(Read({0xFF, 0xFE}), std::vector<std::u16string>{});
  // An odd last byte is not half a character.
  std::vector<uint8_t> odd = Utf16Bytes(u"ab,cd", false);
  odd.push_back(0x41);
  EXPECT_EQ(Read(odd), (std::vector<std::u16string>{u"ab", u"cd"}));
  // A NUL ends the text.
  EXPECT_EQ(Read(Bytes(std::string("ab,cd\0ef,gh", 11))), (std::vector<std::u16string>{u"ab", u"cd"}));
  // The same holds for big-endian UTF-16. The length 5 keeps the embedded NUL inside the string.
  EXPECT_EQ(Read(Utf16Bytes(std::u16string(u"ab\0cd", 5), true)), std::vector<std::u16string>{u"ab"});
}

TEST(UserListReader, FailureInsideBecomesReaderException) {
  CollectingReader reader;
  platform::MemoryStream stream(Bytes("fine, boom, never"));
  try {
    // The reader adds "fine", then AddIfFormatOK throws on "boom". The logic_error is expected to
    // come out as a runtime_error naming the reader's method, and "never" is not added.
    reader.LoadedFromStream(stream);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "TSimpleUserTextFileReader.LoadedFromStream");
  }
  EXPECT_EQ(reader.entries, std::vector<std::u16string>{u"fine"});
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps separate test processes from sharing the folder. TearDown removes it
    // together with its files.
    dir_ = std::filesystem::temp_directory_path() / ("texts_lists_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Returns the path in UTF-16, the form LoadedFromFile takes.
    return platform::FromUtf8(path.string());
  }
  std::filesystem::path dir_;
};

TEST_F(TempDir, EntityFileReplacesTheList) {
  auto list = CreateDefaultEntityList();
  ASSERT_EQ(list->Count(), 3);
  // A missing file and a folder both fail to load. Each failed load also clears the list first.
  EXPECT_FALSE(list->LoadedFromFile(platform::FromUtf8((dir_ / "missing.txt").string())));
  EXPECT_FALSE(list->LoadedFromFile(platform::FromUtf8(dir_.string())));  // a folder

  const std::u16string file =
      Write("html_entities.txt", Bytes("; entities\r\n&eacute;\t233\r\n&copy; 169\r\nnot an entity\r\n"));
  EXPECT_TRUE(list->LoadedFromFile(file));
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Get(0).human, u"&eacute;");
  EXPECT_EQ(list->Get(0).char_num, 233);
  EXPECT_EQ(list->Get(0).len, 8);
  EXPECT_EQ(list->Get(1).char_num, 169);
  // "&lt;" is no longer found, so the file replaced the defaults rather than adding to them.
  EXPECT_EQ(list->Find(u"&lt;"), nullptr);
}

// Each case uses a fresh list, so Count shows whether that one entry was taken. "& 65" is accepted
// because the separator only has to follow the "&".
TEST(EntityList, AddIfFormatOK) {
  struct Case {
    const char16_t* entry;
    bool added;
    const char16_t* human;
    int32_t char_num;
  } cases[] = {
      {u"&eacute;\t233", true, u"&eacute;", 233},
      {u"&eacute; 233", true, u"&eacute;", 233},
      {u"&a b\tc", true, u"&a b", u'c'},         // the TAB wins over an earlier blank
      {u"&x;\t \u00E9 ", true, u"&x;", 0xE9},    // a character, trimmed
      {u"&n; 99999999999", true, u"&n;", u'9'},  // not a 32-bit number
      {u"&m; -5", true, u"&m;", -5},
      {u"&e;\t", true, u"&e;", 0},
      {u"& 65", true, u"&", 65},
      {u"&z;", false, nullptr, 0},           // no separator
      {u"eacute;\t233", false, nullptr, 0},  // no "&"
      {u"\t&x; 1", false, nullptr, 0},       // separator first
  };
  for (const Case& c : cases) {
    TEntityRecList list;
    list.AddIfFormatOK(c.entry);
    ASSERT_EQ(list.Count(), c.added ? 1 : 0) << platform::ToUtf8(c.entry);
    if (!c.added) continue;
    EXPECT_EQ(list.Get(0).human, c.human);
    EXPECT_EQ(list.Get(0).len, static_cast<int32_t>(std::u16string(c.human).size()));
    EXPECT_EQ(list.Get(0).char_num, c.char_num) << platform::ToUtf8(c.entry);
  }
}

// Get follows the order of kDefaultEntities, since LoadUpDefaults adds them one by one.
TEST(EntityList, DefaultsInOrder) {
  auto list = CreateDefaultEntityList();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Get(0).human, u"&gt;");
  EXPECT_EQ(list->Get(0).char_num, 62);
  EXPECT_EQ(list->Get(1).human, u"&lt;");
  EXPECT_EQ(list->Get(1).char_num, 60);
  EXPECT_EQ(list->Get(2).human, u"&ast;");
  EXPECT_EQ(list->Get(2).char_num, 42);
}

TEST(EntityDecoding, Table) {
  auto list = CreateDefaultEntityList();
  // 128512 is U+1F600, above U+FFFF, so it decodes to a surrogate pair. -7 is out of range and
  // decodes to U+FFFD.
  list->AddIfFormatOK(u"&smile;\t128512");
  list->AddIfFormatOK(u"&bad;\t-7");
  // In "&&lt;" the first name runs to the ";" as "&&lt;" and finds nothing. Only its "&" is
  // copied, and then "&lt;" matches. The overlong number is capped above Unicode and becomes
  // U+FFFD.
  struct Case {
    const char* name;
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {"named", u"&lt;b&gt;", u"<b>"},
      {"named any case", u"&LT;i&Gt;", u"<i>"},
      {"named among text", u"a &ast; b", u"a * b"},
      {"named unknown", u"&nbsp;x&amp;", u"&nbsp;x&amp;"},
      {"named unterminated", u"1 &lt", u"1 &lt"},
      {"named ends at blank", u"&lt b", u"&lt b"},
      {"ampersand before entity", u"&&lt;", u"&<"},
      {"ampersand at end", u"AT&", u"AT&"},
      {"decimal", u"&#65;", u"A"},
      {"decimal without semicolon", u"&#65x", u"Ax"},
      {"hex", u"&#x41;", u"A"},
      {"hex mixed case digits", u"&#x4e2D;", u"\u4E2D"},
      {"no digits", u"&#;&#x;&#", u"&#;&#x;&#"},
      {"zero", u"&#0;&#x00;", u"&#0;&#x00;"},
      {"decimal non-BMP", u"&#128512;", u"\U0001F600"},
      {"hex non-BMP", u"<&#x1F600>", u"<\U0001F600>"},
      {"shortest non-BMP", u"&#65536", u"\U00010000"},
      {"highest", u"&#x10FFFF;", u"\U0010FFFF"},
      {"beyond Unicode", u"&#x110000;", u"\uFFFD"},
      {"overlong number", u"&#99999999999999999999;", u"\uFFFD"},
      {"user entity non-BMP", u"&smile;!", u"\U0001F600!"},
      {"user entity out of range", u"&bad;", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    std::u16string buffer = c.in;
    buffer.push_back(0);
    buffer.push_back(u'#');  // beyond the NUL: must stay untouched
    const int len = DecodeHTMLEntitiesInPlace(buffer.data(), *list);
    EXPECT_EQ(std::u16string(buffer.data(), static_cast<size_t>(len)), c.out) << c.name;
    // The returned length points at the NUL the decoder wrote.
    EXPECT_EQ(buffer[static_cast<size_t>(len)], 0) << c.name;
    EXPECT_EQ(buffer.back(), u'#') << c.name;
  }
}

// A text cut anywhere, its first part decoded as a stretch more text follows
// (the decoding stops before a reference the cut may cut short) and the rest
// from there decoded whole, gives the text decoded whole: references with
// and without ";", runs of them with nothing between, hundreds of digits,
// names cut before their ";", an "&" right before the cut; with the default
// names, a long user name, and no names at all.
TEST(EntityDecoding, ATextCutAnywhereDecodesAsWhole) {
  std::u16string digits;
  for (int i = 0; i < 100; ++i) digits += u"abc";
  // The digits are 300 units of "abc", all hex, so the "&#x" before them is capped and becomes
  // U+FFFD. "M" ends that reference.
  const std::u16string text = u"a &lt;b&gt; &#233&#233&#233t&#x1F600;&#32&#32&#160x &#x" + digits +
                              u"MADCHEN &#0000000065; &#00000 &#x &# & &&lt;&LT &smile; &longername; &ast";
  // With no entries LongestName is 0, so a name cut at the end never stops the decoding. Only a
  // lone "&" or an unfinished numeric reference does.
  auto none = std::make_unique<TEntityRecList>();
  auto defaults = CreateDefaultEntityList();
  auto users = CreateDefaultEntityList();
  users->AddIfFormatOK(u"&smile;\t128512");
  users->AddIfFormatOK(u"&longername;\t65");
  for (const TEntityRecList* list : {none.get(), defaults.get(), users.get()}) {
    // Count tells the lists apart in failure output: 0, 3 and 5.
    SCOPED_TRACE(list->Count());
    std::u16string whole = text;
    whole.resize(static_cast<size_t>(DecodeHTMLEntitiesInPlace(whole.data(), *list)));
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(cut);
      std::u16string first = text.substr(0, cut);
      size_t open = 0;
      // The string keeps a NUL at index cut, so the decoder sees exactly the prefix.
      first.resize(static_cast<size_t>(DecodeHTMLEntitiesInPlace(first.data(), *list, nullptr, &open)));
      ASSERT_LE(open, cut);
      // The rest restarts from the original text at open. Whatever the first call left undecoded
      // is then decoded together with what follows the cut.
      std::u16string rest = text.substr(open);
      rest.resize(static_cast<size_t>(DecodeHTMLEntitiesInPlace(rest.data(), *list)));
      ASSERT_TRUE(first + rest == whole) << platform::ToUtf8(first) << " | " << platform::ToUtf8(rest);
    }
  }
}

TEST(HtmlEscaping, TextToHTMLEscaped) {
  EXPECT_EQ(TextToHTMLEscaped(u"a<b>&\"c\""), u"a&lt;b&gt;&amp;&quot;c&quot;");
  // U+00E9, U+00A0 and U+00FF fall within 160 to 255, and the backslash is escaped too. U+0100
  // lies just past the range and is copied.
  EXPECT_EQ(TextToHTMLEscaped(u"caf\u00E9 \\ \u00A0\u00FF\u0100"), u"caf&#233; &#92; &#160;&#255;\u0100");
}

TEST(HtmlEscaping, ColourTagsAsHTML) {
  // 0xFF is padded to six digits, and both the opening and the closing tag are wrapped.
  EXPECT_EQ(ColourTagsAsHTML(u"x<b>y</b>z", 0xFF),
            u"x<font color = \"#0000FF\">&lt;b&gt;</font>y<font color = \"#0000FF\">&lt;/b&gt;</font>z");
  // The "<d" without a closing ">" is copied unchanged.
  EXPECT_EQ(ColourTagsAsHTML(u"a<b>c<d", 0x123456), u"a<font color = \"#123456\">&lt;b&gt;</font>c<d");
  EXPECT_EQ(ColourTagsAsHTML(u"no tags", 0), u"no tags");
}

}  // namespace
}  // namespace cv
