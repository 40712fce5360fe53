/*
 * Tests the favourite-language exports against the fixture's private block. Each test starts from
 * a zeroed block, an empty in-memory list and a fresh temporary folder written into the block's
 * user read-write folder. Each test ends by emptying the list so that no languages carry over.
 * Checks read the block through the fixture's raw view, often comparing snapshots to prove that a
 * call wrote nothing.
 */
#include "settings_store/languages_exports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/char_types.h"
#include "platform/utf.h"
#include "tests/support/keelbox_test_fixture.h"
#include "tests/support/test_env.h"

namespace keelbox {
namespace {

using rt::FixedText;
using rt::SetFixedText;
using LangRec = rt::Tfixed_lang_details32;

// Byte offset of the text settings in the raw view; InBlock reads the language record at its head.
constexpr size_t kTextSettingsAt = 44168;

LangRec Lang(std::u16string_view name, int32_t lcid, uint8_t preference = 1) {
  LangRec d{};
  SetFixedText(d.english_name, name);
  d.LCID = lcid;
  d.preference = preference;
  // The code page is derived from the LCID as the store derives it, so once such a record is given
  // to SetFavouriteLanguageDetails the block matches it byte for byte. All other fields stay
  // zeroed, so memcmp comparisons hold.
  d.code_page = static_cast<uint16_t>(platform::WindowsCodePageFromLCID(static_cast<uint32_t>(lcid)));
  d.font_size = 10;
  SetFixedText(d.font_name, u"Segoe UI");
  return d;
}

class FavouriteLanguages : public keelbox_test::KeelboxTest {
 protected:
  void SetUp() override {
    KeelboxTest::SetUp();
    ClearAllFavouriteLanguages();
    folder_ = std::make_unique<cv_test::TempFolder>("cv_favourites");
    dir_ = folder_->path();
    // The folder is written after the base SetUp because zeroing the block would erase it.
    SetFolder(platform::FromUtf8(dir_));
  }
  void TearDown() override {
    ClearAllFavouriteLanguages();
    folder_.reset();
  }
  static void SetFolder(std::u16string_view folder) {
    SetFixedText(RawBlock()->user_read_write_folder, folder);
  }
  std::string File() const { return dir_ + "/CV8_language_choices.ini"; }
  // The language details at the head of the text settings.
  static LangRec InBlock() {
    LangRec d;
    std::memcpy(&d, Raw() + kTextSettingsAt, sizeof d);
    return d;
  }

  std::unique_ptr<cv_test::TempFolder> folder_;
  std::string dir_;
};

TEST_F(FavouriteLanguages, FileNameInTheUserFolder) {
  char16_t buffer[300];
  const int32_t n = GetFavouriteLanguagesFilename(buffer, 300);
  EXPECT_EQ(std::u16string(buffer), platform::FromUtf8(File()));
  EXPECT_EQ(n, static_cast<int32_t>(File().size()));
  SetFolder(u"/some/folder/");
  GetFavouriteLanguagesFilename(buffer, 300);
  EXPECT_EQ(std::u16string(buffer), u"/some/folder/CV8_language_choices.ini");
  // "/some/folder/CV8_language_choices.ini" is 37 units long. A 5-unit buffer receives the first 4
  // units and a terminator, yet the full length is still returned.
  EXPECT_EQ(GetFavouriteLanguagesFilename(buffer, 5), 37);
  EXPECT_EQ(std::u16string(buffer), u"/som");
  SetFolder(u"");
  EXPECT_EQ(GetFavouriteLanguagesFilename(buffer, 300), 0);
  EXPECT_FALSE(SavedFavouriteLanguages());
}

TEST_F(FavouriteLanguages, NoFileGivesAnEmptyListAndLeavesTheBlock) {
  // A load that finds no file must write neither names nor details into the block.
  const auto before = Snapshot();
  EXPECT_FALSE(GetFavouriteLanguagesLoaded());
  EXPECT_EQ(GetFavouriteLanguageCount(), 0);
  EXPECT_EQ(GetIndexOfFavouriteLanguageLCID(2057), -1);
  EXPECT_EQ(GetIndexOfFavouriteLanguageName(u"English"), -1);
  EXPECT_EQ(GetFavouriteLanguageIndexOfPreferred(), -1);
  EXPECT_EQ(ChangedBytes(before, Snapshot()), std::vector<size_t>{});
}

TEST_F(FavouriteLanguages, AddSaveClearReloadAndThePreferredReachesTheBlock) {
  const LangRec english = Lang(u"English", 2057);
  LangRec russian = Lang(u"Russian", 1049, rt::kPreferredLanguage);
  // The list keeps this 0, as the memcmp below shows, while the block receives 1251 derived from
  // 1049.
  russian.code_page = 0;  // the store puts in the code page of the language
  ASSERT_TRUE(AddAFavouriteLanguage(&english));
  ASSERT_TRUE(AddAFavouriteLanguage(&russian));
  EXPECT_FALSE(AddAFavouriteLanguage(&english));
  ASSERT_TRUE(SavedFavouriteLanguages());
  struct stat st {};
  EXPECT_EQ(stat(File().c_str(), &st), 0);

  ClearAllFavouriteLanguages();
  // The count query reloads the file, and that load also rewrites the names and the preferred
  // Russian details checked at the end.
  EXPECT_EQ(GetFavouriteLanguageCount(), 2);  // loads the file again
  EXPECT_EQ(GetIndexOfFavouriteLanguageLCID(1049), 1);
  // Lower-case "english" still finds index 0, so name lookup ignores case.
  EXPECT_EQ(GetIndexOfFavouriteLanguageName(u"english"), 0);
  EXPECT_EQ(GetFavouriteLanguageIndexOfPreferred(), 1);
  LangRec back{};
  GetAFavouriteLanguage(0, &back);
  EXPECT_EQ(std::memcmp(&back, &english, sizeof back), 0);
  GetAFavouriteLanguage(1, &back);
  EXPECT_EQ(std::memcmp(&back, &russian, sizeof back), 0);
  LangRec untouched = Lang(u"Marker", 1);
  // Index 2 is past the end of the list, so the marker record must come back unchanged.
  GetAFavouriteLanguage(2, &untouched);
  EXPECT_EQ(FixedText(untouched.english_name), u"Marker");

  EXPECT_EQ(platform::U16FromPtr(GetNamesOfFavouriteLanguages()), u"English, Russian");
  const LangRec in_block = InBlock();
  EXPECT_EQ(FixedText(in_block.english_name), u"Russian");
  EXPECT_EQ(in_block.LCID, 1049);
  EXPECT_EQ(in_block.code_page, 1251);
  // Byte 1041 lies beyond the 1,040-byte language details and holds the flag the store sets for
  // languages that need Unicode.
  EXPECT_EQ(Raw()[kTextSettingsAt + 1041], 0);  // Russian has an 8-bit code page
}

TEST_F(FavouriteLanguages, WithoutAPreferredLanguageTheFirstGoesIntoTheTextSettings) {
  const LangRec japanese = Lang(u"Japanese", 1041);
  const LangRec german = Lang(u"German", 1031);
  ASSERT_TRUE(AddAFavouriteLanguage(&japanese));
  ASSERT_TRUE(AddAFavouriteLanguage(&german));
  // The list is not empty, so no file is read. No language is marked preferred, so the first one,
  // Japanese, goes into the text settings.
  EXPECT_TRUE(GetFavouriteLanguagesLoaded());
  EXPECT_EQ(InBlock().LCID, 1041);
  EXPECT_EQ(Raw()[kTextSettingsAt + 1041], 1);  // a double-byte code page needs Unicode
  // The same details again change nothing.
  EXPECT_FALSE(SetFavouriteLanguageDetails(&japanese));
  EXPECT_TRUE(SetFavouriteLanguageDetails(&german));
  EXPECT_EQ(Raw()[kTextSettingsAt + 1041], 0);
}

TEST_F(FavouriteLanguages, ForcedInclusionAddsTheTextSettingsLanguageOnce) {
  const LangRec welsh = Lang(u"Welsh", 1106);
  // Welsh is written straight into the text settings. The first call adds it; the second finds the
  // name already listed and returns false.
  std::memcpy(Raw() + kTextSettingsAt, &welsh, sizeof welsh);
  EXPECT_TRUE(ForcedTextSettingsFavouriteLanguageIncluded());
  EXPECT_FALSE(ForcedTextSettingsFavouriteLanguageIncluded());
  EXPECT_EQ(GetFavouriteLanguageCount(), 1);
  LangRec back{};
  GetAFavouriteLanguage(0, &back);
  EXPECT_EQ(std::memcmp(&back, &welsh, sizeof back), 0);
}

TEST_F(FavouriteLanguages, LanguageToLCIDCopiesOnlyAListedLanguage) {
  const LangRec german = Lang(u"German", 1031);
  ASSERT_TRUE(AddAFavouriteLanguage(&german));
  // A marker in the flag byte shows that the copy leaves it alone. 1036 is not listed, so the
  // first call must change no byte at all.
  Raw()[kTextSettingsAt + 1041] = 7;
  const auto before = Snapshot();
  SetTextSettingsLanguageToLCID(1036);
  EXPECT_EQ(ChangedBytes(before, Snapshot()), std::vector<size_t>{});
  SetTextSettingsLanguageToLCID(1031);
  EXPECT_EQ(std::memcmp(Raw() + kTextSettingsAt, &german, sizeof german), 0);
  EXPECT_EQ(Raw()[kTextSettingsAt + 1041], 7);
}

TEST_F(FavouriteLanguages, PropertySettersChangeTheListOnly) {
  const LangRec german = Lang(u"German", 1031);
  ASSERT_TRUE(AddAFavouriteLanguage(&german));
  const auto before = Snapshot();
  EXPECT_TRUE(SetAFavouriteLanguagePreference(u"German", 3));
  EXPECT_TRUE(SetAFavouriteLanguageAllowAtLeft(u"German", 1));
  EXPECT_TRUE(SetAFavouriteLanguageAllowAtRight(u"German", 1));
  EXPECT_TRUE(SetAFavouriteLanguageMidWordChars(u"German", u"'-"));
  EXPECT_TRUE(SetAFavouriteLanguageHyphenBreaks(u"German", 1));
  EXPECT_TRUE(SetAFavouriteLanguageFontname(u"German", u"Noto Serif"));
  EXPECT_TRUE(SetAFavouriteLanguageFontSize(u"German", 14));
  EXPECT_FALSE(SetAFavouriteLanguageFontSize(u"Welsh", 14));
  EXPECT_FALSE(SetAFavouriteLanguageFontname(nullptr, u"x"));
  // None of the setters, whether they succeed or fail, touches the block.
  EXPECT_EQ(ChangedBytes(before, Snapshot()), std::vector<size_t>{});
  LangRec d{};
  GetAFavouriteLanguage(0, &d);
  EXPECT_EQ(d.preference, 3);
  EXPECT_EQ(d.allow_at_left, 1);
  EXPECT_EQ(d.allow_at_right, 1);
  EXPECT_EQ(d.hyphen_breaks, 1);
  EXPECT_EQ(FixedText(d.mid_word_chars), u"'-");
  EXPECT_EQ(FixedText(d.font_name), u"Noto Serif");
  EXPECT_EQ(d.font_size, 14);
  // Removal matches the name regardless of case; once the language is gone, a second removal
  // fails.
  EXPECT_TRUE(ClearAFavouriteLanguage(u"GERMAN"));
  EXPECT_FALSE(ClearAFavouriteLanguage(u"German"));
}

}  // namespace
}  // namespace keelbox
