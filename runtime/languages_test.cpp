/*
 * Tests for the favourite-language list. One group checks that the file text form reads back byte
 * for byte and that a damaged text is refused with the output vector left as it was. The fixture
 * saves, clears and reloads through a file in a temporary folder. The rest exercise the list in
 * memory: adding, lookup by LCID or by name ignoring case, the setters and their limits, index
 * bounds, removal, and how texts are NUL-terminated when a record is added.
 */
#include "runtime/languages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/test_env.h"

namespace rt {
namespace {

// Starts from a value-initialised record, so every reserved byte is 0, and fills in the defaults
// the file example shows.
Tfixed_lang_details32 Lang(std::u16string_view name, int32_t lcid, uint8_t preference = 0) {
  Tfixed_lang_details32 d{};
  SetFixedText(d.english_name, name);
  d.LCID = lcid;
  d.preference = preference;
  d.code_page = 1252;
  d.value48 = 477;
  d.font_size = 10;
  SetFixedText(d.font_name, u"Segoe UI");
  return d;
}

// memcmp is a sound comparison here because the packed record has no padding: its fields add up to
// exactly 1040 bytes, so every byte belongs to a field.
bool SameBytes(const Tfixed_lang_details32& a, const Tfixed_lang_details32& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Records whose texts need every escape of the file form.
std::vector<Tfixed_lang_details32> AwkwardList() {
  // The first record is the preferred language. The other two carry texts and values that push
  // every rule of the file form.
  std::vector<Tfixed_lang_details32> list;
  list.push_back(Lang(u"English", 2057, 3));
  Tfixed_lang_details32 d = Lang(u"Fran\u00e7ais \"quoted\" \\ back", 1036);
  SetFixedText(d.mid_word_chars, std::u16string(u"'-\t\n\x7f") + char16_t(0xD800) + u"x" + u"\U0001F600");
  d.allow_at_left = 1;
  // A value of 2 checks that these bytes read back as stored, not squeezed to 0 or 1.
  d.allow_at_right = 2;
  d.hyphen_breaks = 1;
  // Non-zero reserved bytes force a Reserved= line, and spreading them over three blocks checks
  // that the hex keeps record order.
  d.reserved534[0] = 0xAB;
  d.reserved1038[1] = 0x01;
  d.reserved0[3] = 0xFF;
  list.push_back(d);
  Tfixed_lang_details32 e = Lang(u"\u65e5\u672c\u8a9e", 1041);
  // A negative LCID must survive the decimal round trip.
  e.LCID = -5;
  // 100 units is the longest font name the 101-unit array holds before its NUL.
  SetFixedText(e.font_name, std::u16string(100, u'M'));
  list.push_back(e);
  return list;
}

TEST(LanguageFile, TextFormReadsBackByteForByte) {
  const std::vector<Tfixed_lang_details32> list = AwkwardList();
  std::vector<Tfixed_lang_details32> back;
  ASSERT_TRUE(TLinguaCorvan::FromFileText(TLinguaCorvan::ToFileText(list), back));
  ASSERT_EQ(back.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(SameBytes(list[i], back[i])) << i;
}

TEST(LanguageFile, DamagedFilesAreRefusedWhole) {
  // The replaced helper changes the first occurrence in a good two-language file. EXPECT_NE flags
  // any pattern that is not found, since that case would then test nothing.
  const std::string good = TLinguaCorvan::ToFileText({Lang(u"English", 2057), Lang(u"German", 1031)});
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Each case breaks exactly one rule. "ENGLISH" clashes with English because names match ignoring
  // case. 51 units overflows the 51-unit name array, which needs room for its NUL.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"count too high", replaced("Count=2", "Count=3")},
      {"count missing", replaced("Count=2\n", "")},
      {"version unknown", replaced("Version=1", "Version=2")},
      {"number not a number", replaced("LCID=2057", "LCID=20x7")},
      {"byte out of range", replaced("FontSize=10", "FontSize=256")},
      {"text unterminated", replaced("\"German\"", "\"German")},
      {"bad escape", replaced("\"German\"", "\"Ger\\qman\"")},
      {"short unicode escape", replaced("\"German\"", "\"German\\u00\"")},
      {"name missing", replaced("EnglishName=\"German\"\n", "")},
      {"name twice in list", replaced("\"German\"", "\"ENGLISH\"")},
      {"text too long", replaced("\"German\"", "\"" + std::string(51, 'G') + "\"")},
      {"reserved too short", replaced("FontSize=10\n", "FontSize=10\nReserved=00\n")},
      {"key before any section", "LCID=1\n" + good},
      {"line without equals sign", replaced("Count=2", "Count")},
      {"no header", good.substr(good.find("[Language]"))},
  };
  for (const auto& [what, text] : cases) {
    // The vector is filled beforehand, so a refused text must leave "Kept" in place rather than
    // emptying or half-filling it.
    std::vector<Tfixed_lang_details32> list = {Lang(u"Kept", 1)};
    EXPECT_FALSE(TLinguaCorvan::FromFileText(text, list)) << what;
    ASSERT_EQ(list.size(), 1u) << what;
    EXPECT_EQ(FixedText(list[0].english_name), u"Kept") << what;
  }
  std::vector<Tfixed_lang_details32> list;
  // The reader accepts a ';' comment line, CR LF endings and an unknown key in the header section.
  EXPECT_TRUE(TLinguaCorvan::FromFileText(replaced("Count=2", "; a comment\r\nCount=2\r\nUnknown=x"), list));
  EXPECT_EQ(list.size(), 2u);
}

class LanguageListFile : public ::testing::Test {
 protected:
  // Each test gets a fresh folder, so the file at path_ does not exist until a test writes it.
  const cv_test::TempFolder folder_{"cv_languages"};
  const std::string dir_ = folder_.path();
  const std::string path_ = folder_.File("CV8_language_choices.ini");
};

// The reloaded records are compared byte for byte with the originals, so AddALanguage must not
// alter these already NUL-padded records.
TEST_F(LanguageListFile, AddSaveClearReloadGivesTheSameList) {
  TLinguaCorvan list;
  const std::vector<Tfixed_lang_details32> records = AwkwardList();
  for (const Tfixed_lang_details32& d : records) ASSERT_GE(list.AddALanguage(d), 0);
  ASSERT_TRUE(list.SavedToFile(path_));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  ASSERT_TRUE(list.LoadedFromFile(path_));
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    Tfixed_lang_details32 d{};
    ASSERT_TRUE(list.GetALingua(i, d));
    EXPECT_TRUE(SameBytes(d, records[static_cast<size_t>(i)])) << i;
  }
}

TEST_F(LanguageListFile, MissingOrDamagedFileLeavesTheListAlone) {
  TLinguaCorvan list;
  list.AddALanguage(Lang(u"English", 2057));
  // The file has not been written yet, so loading fails.
  EXPECT_FALSE(list.LoadedFromFile(path_));
  // The header promises one language but no [Language] section follows, so Count disagrees and the
  // file is refused.
  std::ofstream(path_) << "[Favourite languages]\nVersion=1\nCount=1\n";
  EXPECT_FALSE(list.LoadedFromFile(path_));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_FALSE(list.SavedToFile(dir_ + "/no/such/folder/file.ini"));
}

TEST(LanguageList, AddFindRemoveAndProperties) {
  TLinguaCorvan list;
  EXPECT_EQ(list.IndexOfLCID(2057), -1);
  EXPECT_EQ(list.AddALanguage(Lang(u"English", 2057)), 0);
  EXPECT_EQ(list.AddALanguage(Lang(u"German", 1031)), 1);
  EXPECT_EQ(list.AddALanguage(Lang(u"GERMAN", 7)), -1);  // names match ignoring case
  // An empty English name is refused.
  EXPECT_EQ(list.AddALanguage(Lang(u"", 7)), -1);
  EXPECT_EQ(list.IndexOfLCID(1031), 1);
  EXPECT_EQ(list.IndexOfLanguageName(u"english"), 0);
  EXPECT_EQ(list.GetNamesOfALLLanguages(), u"English, German");

  EXPECT_TRUE(list.SetLangPreference(u"German", 3));
  EXPECT_TRUE(list.SetLangAllowAtLeft(u"German", true));
  EXPECT_TRUE(list.SetLangMidWordChars(u"German", u"'-"));
  EXPECT_TRUE(list.SetLangFontName(u"German", u"Noto Sans"));
  EXPECT_TRUE(list.SetLangFontSize(u"German", 12));
  // 0 lies outside the accepted font size range of 1 to 255.
  EXPECT_FALSE(list.SetLangFontSize(u"German", 0));
  // 101 units is one more than font_name can hold with its NUL.
  EXPECT_FALSE(list.SetLangFontName(u"German", std::u16string(101, u'x')));
  EXPECT_FALSE(list.SetLangHyphenBreaks(u"Welsh", true));
  Tfixed_lang_details32 d{};
  ASSERT_TRUE(list.GetALingua(1, d));
  EXPECT_EQ(d.preference, 3);
  EXPECT_EQ(d.allow_at_left, 1);
  EXPECT_EQ(FixedText(d.mid_word_chars), u"'-");
  EXPECT_EQ(FixedText(d.font_name), u"Noto Sans");
  EXPECT_EQ(d.font_size, 12);

  // A marker record proves that a failed GetALingua writes nothing into its output.
  Tfixed_lang_details32 untouched = Lang(u"Marker", 99);
  EXPECT_FALSE(list.GetALingua(2, untouched));
  EXPECT_FALSE(list.GetALingua(-1, untouched));
  EXPECT_EQ(FixedText(untouched.english_name), u"Marker");

  // Removal matches ignoring case, and a second removal finds nothing.
  EXPECT_TRUE(list.RemoveALanguage(u"ENGLISH"));
  EXPECT_FALSE(list.RemoveALanguage(u"English"));
  EXPECT_EQ(list.GetNamesOfALLLanguages(), u"German");
}

// AddALanguage cuts a text with no NUL to N-1 units and zeroes every unit after the first NUL.
// "Welsh" ends at index 5, so the 'z' at 7 lies past it.
TEST(LanguageList, AddedTextsEndInsideTheirArrays) {
  Tfixed_lang_details32 d = Lang(u"Welsh", 1106);
  for (char16_t& c : d.font_name) c = u'F';  // no NUL at all
  d.english_name[7] = u'z';                  // a stray unit after the NUL
  TLinguaCorvan list;
  ASSERT_EQ(list.AddALanguage(d), 0);
  Tfixed_lang_details32 back{};
  ASSERT_TRUE(list.GetALingua(0, back));
  EXPECT_EQ(FixedText(back.font_name), std::u16string(100, u'F'));
  EXPECT_EQ(back.font_name[100], 0);
  EXPECT_EQ(back.english_name[7], 0);
}

}  // namespace
}  // namespace rt
