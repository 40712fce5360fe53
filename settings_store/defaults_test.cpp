/*
 * Checks SetAllDefaults and SetAllFoldersToDefault against fixed expectations. The Defaults
 * fixture points the documents and temporary folders at known paths and fills the block with 0xA5.
 * Expected then builds a byte image of the block from literal offsets and values, taking the
 * colour regions from the block under test. One test compares every byte, one reads defaults back
 * through the exported getters, and one covers a missing temporary folder with a base path of 255
 * units. TearDown restores both folders.
 */
#include "settings_store/defaults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/char_types.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "runtime/languages.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/colours.h"
#include "settings_store/languages_exports.h"
#include "settings_store/menus.h"
#include "tests/support/keelbox_test_fixture.h"

namespace keelbox {
namespace {

// The block as the defaults must leave it, written from the list of
// defaults by block offset, independently of the store's record types.
class Image {
 public:
  // Starts all zero, matching the clear that SetAllDefaults does first, so only non-zero bytes
  // need listing.
  Image() : bytes_(kBlockSize, 0) {}
  // .at throws on an offset past the block, so a wrong offset fails the test instead of writing
  // outside the image.
  void U8(size_t at, uint8_t v) { bytes_.at(at) = v; }
  void U16(size_t at, uint16_t v) { Put(at, &v, 2); }
  void I32(size_t at, int32_t v) { Put(at, &v, 4); }
  void F32(size_t at, float v) { Put(at, &v, 4); }
  void Fill(size_t at, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i) U8(at + i, v);
  }
  // Writes the units only, with no terminator; the zero-filled image already supplies it.
  void Text(size_t at, std::u16string_view text) { Put(at, text.data(), 2 * text.size()); }
  // Copies n bytes from the same offset in the source, for regions whose content is checked
  // another way.
  void Copy(const uint8_t* from, size_t at, size_t n) { Put(at, from + at, n); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void Put(size_t at, const void* v, size_t n) {
    // In this void helper a failed ASSERT_LE ends only the helper, but gtest still records the
    // failure.
    ASSERT_LE(at + n, bytes_.size());
    std::memcpy(bytes_.data() + at, v, n);
  }
  std::vector<uint8_t> bytes_;
};

constexpr int32_t kMax = 2147483647;

class Defaults : public keelbox_test::KeelboxTest {
 protected:
  void SetUp() override {
    KeelboxTest::SetUp();
    std::memset(Raw(), 0xA5, kBlockSize);  // every byte the defaults do not name must become 0
    // Saved so that TearDown can restore the process's temporary folder for later tests.
    saved_temp_ = rt::TempFolder();
    platform::SetUserDocumentsFolder("/home/tester/Docs");
    rt::SetTempFolder(u"/tmp/cv-defaults-test/");
  }
  void TearDown() override {
    platform::SetUserDocumentsFolder("");
    rt::SetTempFolder(saved_temp_);
  }
  std::u16string saved_temp_;

  // The colour regions are taken from the block itself; that they hold the
  // reset colours is checked by resetting them again.
  static Image Expected(const std::vector<uint8_t>& actual) {
    Image e;
    // The colour regions are bytes 0 to 3847, 55436 to 55479 and 75188 to 75203, taken exactly as
    // SetAllDefaults left them.
    e.Copy(actual.data(), 0, 3848);
    e.Copy(actual.data(), 55436, 44);
    e.Copy(actual.data(), 75188, 16);
    e.U8(86108, 1);
    e.U16(86090, 8);                                            // dispersion divisions
    e.U8(40312, 1);                                             // tag preferences +0
    e.U8(12960 + 1, 1);                                         // key-press mode of tool 1
    e.Fill(56832, 225, 1);                                      // carry-out flags
    e.Fill(54404, 24, 1);                                       // clipboard settings
    e.Text(77114, u"/tmp/cv-defaults-test/");                   // temporary folder
    e.U8(86137, 1);                                             // ask whether to save modified data
    for (size_t i : {0, 1, 2, 3, 4, 6, 7}) e.U8(40260 + i, 1);  // export settings
    e.I32(40260 + 20, 30);
    e.Text(40260 + 28, u"\t");
    for (size_t at : {328, 332, 336, 340}) e.F32(54516 + at, 1.0f);      // printer preferences
    // Mirrors UserDefaultMeasurements for the locale of the machine running the test.
    e.U8(54516 + 345, platform::SystemDefaultLCID() == 0x0409 ? 1 : 0);  // US units
    // Folders.
    const std::u16string base = u"/home/tester/Docs/Corvantis/";
    // base is the documents folder plus "/Corvantis/" and already ends in '/'. The text folder
    // holds base + "text" rather than base because SetAllFoldersToDefault writes that slot last.
    e.Text(83378, base + u"text");
    // The temporary zip folder is expected as the set temporary folder, unchanged.
    e.Text(84422, u"/tmp/cv-defaults-test/");
    // The instructions folder holds base itself.
    e.Text(80246, base);
    // Tool folder slots are 522 bytes apart, one for each of 18 tools.
    for (int tool = 0; tool < 18; ++tool) e.Text(23492 + 522 * tool, base + rt::Tool_Name(tool));
    e.Text(78158, base + u"CV_downloads");
    // Word cloud.
    e.U8(40720 + 3, 1);
    e.U8(40720 + 4, 1);
    e.F32(40720 + 8, 0.99f);
    e.F32(40720 + 12, 0.913f);
    e.I32(40720 + 20, 9);
    e.U16(86092, 500);  // ignore-tags span
    e.U16(86086, 2);    // base headings widths of types 0, 1, 2
    e.U16(86082, 5);
    e.U16(86084, 2);
    e.I32(86064, kMax);  // maximum print frequency
    e.Text(75204, u"<mwu>");
    // Word-list settings.
    e.U16(54488, 1000);
    e.U16(54488 + 2, 1);
    e.I32(54488 + 16, 100000000);
    e.U8(54488 + 21, 1);
    e.U8(54488 + 22, 1);
    // The character '1', the same byte as the 49 that SetAllDefaults writes.
    e.U8(54488 + 23, '1');
    for (size_t at : {12, 16, 20}) e.I32(40564 + at, 1);  // detailed consistency
    // Key-word database settings.
    e.I32(50704 + 4, 1);
    e.I32(50704 + 8, 5);
    e.I32(50704 + 12, 5);
    e.U8(50704 + 16, 2);
    e.F32(50704 + 20, 5.0f);
    e.I32(50704 + 28, 30);
    e.I32(50704 + 32, 100);
    e.I32(50704 + 36, 200);
    // Plot settings.
    e.U8(54428, 1);
    e.U8(54428 + 1, 1);
    e.U8(54428 + 3, 1);
    e.I32(54428 + 12, 100);
    e.I32(54428 + 16, 5000);
    e.U8(54512, 2);          // words per million
    e.I32(50976 + 164, -1);  // timeline or plot sort preferences
    e.F32(50976 + 184, 5.0f);
    e.I32(50976 + 188, 10);
    e.U8(51172, 5);  // timeline settings
    e.U8(51172 + 1, 1);
    e.U16(51172 + 4, 2);
    e.I32(51172 + 8, 0x3E4CCA2E);
    // Checked-item flags sit at 56607 + item for the three items that SetAllDefaults checks.
    for (int item : {177, 80, 46}) e.U8(56607 + item, 1);
    e.U8(86130, 1);  // menu altered
    e.U8(47197, 6);  // text-file conversion options
    // Text settings.
    const uint32_t lcid = platform::SystemDefaultLCID();
    e.I32(44168 + 2704, kMax);
    // 1276 is the offset that SetAllDefaults reaches as 1072 + 204 * (15 - kFirstStdMarker).
    e.Text(44168 + 1276, u"auto");
    e.I32(44168 + 4, static_cast<int32_t>(lcid));
    e.U8(44168 + 331, 10);
    e.Text(44168 + 332, u"Segoe UI");
    e.U8(44168 + 43, 1);
    e.U16(44168 + 46, static_cast<uint16_t>(rt::SystemCodePage()));
    e.U16(44168 + 48, 477);
    // Cut to 50 units here too, so the expected bytes match the truncated name.
    e.Text(44168 + 936, platform::LanguageNameFromLCID(lcid).substr(0, 50));
    e.Text(44168 + 1048, u"<");
    e.Text(44168 + 1060, u">");
    e.U8(44168 + 1046, 1);
    e.U8(44168 + 2708, 1);  // tag visibility
    // Collocate script settings.
    const int32_t script[10] = {100, 1, kMax, 10, kMax, 1, kMax, 1, kMax, 5};
    for (size_t i = 0; i < 10; ++i) e.I32(53800 + 4 * i, script[i]);
    e.I32(86032, 100);  // concordance characters for text only
    // Concordance settings.
    const size_t conc = 51220;
    e.I32(conc + 648, 2147483646);
    // U16 here and I16 in SetAllDefaults give the same bytes for these positive values.
    for (size_t at : {1704, 1706, 1708, 1710, 1714, 1716, 1718}) e.U16(conc + at, 5);
    e.U8(conc + 1734, 1);
    e.U8(conc + 1737, 2);
    e.U8(conc + 1738, 3);
    e.U8(conc + 1739, 1);
    e.U16(conc + 1740, 1000);
    e.U16(conc + 1742, 5);
    e.U8(conc + 1745, 13);
    e.U8(conc + 1746, 17);
    e.U8(conc + 1747, 17);
    e.U16(conc + 1758, 3);
    e.U16(conc + 1760, 3);
    e.I32(conc + 1772, 200);
    e.I32(conc + 1784, -1);
    e.U8(conc + 1792, 3);
    e.U8(55480, 8);  // key-word sort
    // Key-word settings.
    const size_t kw = 48040;
    e.F32(kw + 1040, 0.1f);
    e.U16(kw + 1044, 3);
    e.I32(kw + 1048, 500);
    e.I32(kw + 1060, 2);
    e.I32(kw + 1064, 1);
    e.I32(kw + 1068, 2000);
    e.I32(kw + 1072, 3);
    e.I32(kw + 1080, 5);
    e.U8(kw + 1530, 1);
    e.U8(kw + 1589, 1);
    e.F32(kw + 1600, 5.0f);
    e.F32(kw + 1604, 1.5f);
    e.F32(kw + 1608, 2.5f);
    // The byte that SetAllDefaults writes as rt::kShellTool.
    e.U8(47200, 16);  // calling tool
    e.U8(57057, 1);   // start-up options
    e.U8(57057 + 4, 1);
    e.F32(57064 + 16, 3.0f);  // concgram mutual checks
    e.U16(48036, 38);
    // Character n-gram settings.
    e.Fill(40372, 3, 1);
    const std::pair<size_t, int32_t> grams[] = {{4, 3},     {8, 20}, {12, 3},    {16, 3}, {20, 1},
                                                {24, kMax}, {28, 2}, {32, kMax}, {52, 2}};
    for (const auto& [at, v] : grams) e.I32(40372 + at, v);
    e.U8(40372 + 36, 1);
    e.I32(86036, 10);    // auto-save minutes
    e.I32(40496, 1000);  // moving window
    e.I32(40496 + 4, 100);
    e.I32(40496 + 12, 2);
    e.I32(40496 + 16, 10);
    // Word-list index settings.
    const size_t wi = 40784;
    e.U8(wi + 3033, 2);
    e.U8(wi + 3034, 1);
    e.U8(wi + 3035, 1);
    e.U8(wi + 3040, 1);
    e.I32(wi + 3048, 5);
    e.I32(wi + 3052, 5);
    // Eleven floats from wi + 3060 at 4-byte steps: 999 from the loop, with 3064 to 3080
    // overwritten by the later writes.
    const float singles[11] = {999, 3, 3, 1, 3, 2, 999, 999, 999, 999, 999};
    for (size_t i = 0; i < 11; ++i) e.F32(wi + 3060 + 4 * i, singles[i]);
    e.I32(wi + 3128, 1);
    e.I32(wi + 3132, 5);
    e.I32(wi + 3244, 3);
    e.I32(wi + 3248, 1);
    e.F32(wi + 3252, 1.5f);
    e.I32(wi + 3260, 4);
    e.U8(wi + 3268, 1);
    e.I32(wi + 3276, 3);
    e.I32(wi + 3292, 5);
    e.Text(54110, u"[EOT]");
    // 231 must equal kColumnListKinds * kColumnsPerKind for the image to match the Fill in
    // SetAllDefaults.
    e.Fill(54172, 231, 1);                                  // default column visibility
    e.U8(40781, 25);                                        // current list
    for (size_t t = 0; t < 4; ++t) e.U16(4276 + 2 * t, 2);  // lemma-list settings
    e.U16(86088, 500);                                      // index high-frequency number
    e.U16(86096, 3);                                        // random range
    e.U8(86132, 1);                                         // viewer's unusual-lines toolbar
    // Media markers.
    e.U8(57320, 1);
    e.I32(57320 + 1108, 10);
    // Extension slots are 22 bytes apart, starting at 57320 + 1156.
    e.Text(57320 + 1156, u".mp4");
    e.Text(57320 + 1178, u".mp3");
    e.Text(57320 + 1200, u".wav");
    e.Text(57320 + 1222, u".avi");
    e.F32(57320 + 1288, 1.5f);
    e.U8(47196, 1);  // update check frequency
    // Shortcuts (values worked out from the key codes), in both tables.
    const std::pair<int, uint16_t> shortcuts[] = {
        {1, 0x4071},   {3, 0x404F},   {4, 0x4050},   {5, 0x0072},   {8, 0x404E},  {10, 0x0075}, {11, 0x405A},
        {18, 0x8074},  {19, 0x0073},  {20, 0x4073},  {22, 0x4043},  {26, 0x4057}, {29, 0x404C}, {30, 0x0077},
        {31, 0x4077},  {32, 0x6077},  {33, 0x0074},  {34, 0x0079},  {40, 0x0076}, {50, 0x6043}, {57, 0x4072},
        {69, 0x007A},  {82, 0x4055},  {91, 0x8058},  {95, 0x404D},  {97, 0x4075}, {98, 0x6075}, {145, 0x0078},
        {167, 0xA074}, {170, 0x4046}, {180, 0xC045}, {199, 0x8077}, {200, 0xC077}};
    // Each value is expected at the same item index, 2 bytes per item, in both tables.
    for (const auto& [item, value] : shortcuts) {
      e.U16(55482 + 2 * item, value);
      e.U16(55932 + 2 * item, value);
    }
    e.U8(86135, 1);  // no prompt after sorting
    e.U8(86101, 1);  // remember the sort row
    // Pop-up tags in use sit at 56382 + item for the four items.
    for (int item : {103, 22, 29, 5}) e.U8(56382 + item, 1);
    e.U8(40624, 1);  // concgram settings
    e.U8(40624 + 1, 1);
    e.U16(40624 + 8, 9);
    e.I32(86072, 5000);  // string loading safety limit
    return e;
  }
};

TEST_F(Defaults, EveryByteOfTheBlock) {
  SetAllDefaults();
  // Taken before the colour reset, so the reset's effect can be measured against it.
  const std::vector<uint8_t> actual = Snapshot();
  // Resetting to style 7 must change no byte, which shows the colour regions already hold those
  // colours and that nothing else is touched.
  ResetToDefaultColours(7);
  EXPECT_EQ(ChangedBytes(actual, Snapshot()), std::vector<size_t>{});
  int32_t single = 0;
  // A non-zero OR over 14 colours rules out colours that are all zero, which the reset comparison
  // alone would accept.
  for (int c = 0; c < 14; ++c) single |= GetWordHandling1Colour(0, c);
  EXPECT_NE(single, 0);
  // The message gives the count of differing bytes and at most the first 20 of their offsets.
  const std::vector<size_t> wrong = ChangedBytes(Expected(actual).bytes(), actual);
  std::string where;
  for (size_t i = 0; i < wrong.size() && i < 20; ++i) where += " " + std::to_string(wrong[i]);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " bytes differ, first at:" << where;
}

TEST_F(Defaults, GettersGiveTheirDefaults) {
  // Set before the defaults; expecting 0 afterwards shows that the clear wipes it.
  SetShellWnd(77);
  SetAllDefaults();
  EXPECT_EQ(GetWordListDispersionDivisions(), 8);
  EXPECT_EQ(GetDisplayWordsPerMillion(), 2);
  EXPECT_EQ(GetMaximumPrintFrequency(), kMax);
  EXPECT_EQ(platform::U16FromPtr(GetWordListClusterTag()), u"<mwu>");
  // The text-file mask is left empty, and the getter reports it as "*.*".
  EXPECT_EQ(platform::U16FromPtr(GetDefaultTextSpecs()), u"*.*");
  EXPECT_EQ(GetAutoSaveMinutes(), 10);
  EXPECT_EQ(GetStringLoadingSafetyLimit(), 5000);
  EXPECT_EQ(GetBaseHeadingsWidth(0), 2);
  EXPECT_EQ(GetBaseHeadingsWidth(1), 5);
  EXPECT_EQ(GetBaseHeadingsWidth(2), 2);
  EXPECT_EQ(GetMenuAltered(), 1);
  EXPECT_EQ(GetShellWnd(), 0u);
  EXPECT_EQ(GetCallingTool(), 16);
  EXPECT_EQ(GetCurrentList(), 25);
  for (uint8_t tool = 0; tool < 4; ++tool) EXPECT_EQ(GetLemmaListSettings(tool), 2);
  EXPECT_EQ(GetThisTextFileWanted(), 1);
  EXPECT_EQ(GetMenuItemChecked(177), 1);
  EXPECT_EQ(GetPopupMenuTagInUse(103), 1);
  // 224 is the last of the 225 carry-out flags that the defaults fill.
  EXPECT_EQ(GetCarryoutProcedureTagBoolean(224), 1);
  EXPECT_EQ(GetShouldColourPercentages(), 1);
  EXPECT_EQ(GetAPercentageColour(100), 128);
  EXPECT_EQ(platform::U16FromPtr(GetNamesOfFavouriteLanguages()), u"");
  EXPECT_EQ(platform::U16FromPtr(GetDefaultFolder(1)), u"/home/tester/Docs/Corvantis/" + rt::Tool_Name(1));
  EXPECT_EQ(platform::U16FromPtr(GetTempPathFolder()), u"/tmp/cv-defaults-test/");
}

TEST_F(Defaults, FoldersWithoutTemporaryFolderAndWithALongBase) {
  // An empty temporary folder makes the zip folder fall back to base.
  rt::SetTempFolder(u"");
  // A documents folder that makes a base folder of 255 characters with its '/'.
  const std::string documents = "/" + std::string(254 - 1 - std::string("/Corvantis").size(), 'd');
  platform::SetUserDocumentsFolder(documents);
  const std::u16string base = platform::FromUtf8(documents + "/Corvantis/");
  ASSERT_EQ(base.size(), 255u);
  // Zeroed here because SetAllDefaults is not run, and the folder routine writes only its own
  // slots.
  std::memset(Raw(), 0, kBlockSize);
  SetAllFoldersToDefault();
  EXPECT_EQ(rt::FixedText(RawBlock()->temp_zip_folder), base);
  for (uint8_t tool = 0; tool < 18; ++tool) {
    const std::u16string full = base + rt::Tool_Name(tool);
    // Each tool folder is expected cut to 260 units, so only the first 5 units of each tool name
    // fit after the 255-unit base.
    EXPECT_EQ(rt::FixedText(RawBlock()->default_folder[tool]), full.substr(0, 260)) << int(tool);
  }
  EXPECT_EQ(rt::FixedText(RawBlock()->download_media_folder), (base + u"CV_downloads").substr(0, 260));
  // base + "text" is 259 units and fits whole.
  EXPECT_EQ(rt::FixedText(RawBlock()->default_text_folder), base + u"text");
  // With the slot zeroed, the instructions folder differs from base, so the normalised base is
  // stored.
  EXPECT_EQ(rt::FixedText(RawBlock()->instructions_folder), base);
}

}  // namespace
}  // namespace keelbox
