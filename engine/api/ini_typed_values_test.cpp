/*
 * Tests for the typed settings-file helpers. Most tests walk a table of cases through one helper
 * and check its result; several also run round trips, such as text to pair and back, or style bits
 * to text and back. IniTypedStoreTest points the documents folder and the user read-write folder
 * into a scratch folder, so tests that create folders or touch the settings store stay inside it.
 */
#include "engine/api/ini_typed_values.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "runtime/settings_words.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "tests/support/ini_test_support.h"

namespace cv {
namespace {

using ini_test::DialogRecorder;
using ini_test::ScratchFolder;
using platform::IniFile;

// The section is asked for as "s" while the file names "[S]", so these cases pass only when
// section lookup ignores case.
TEST(IniTypedValues, YesNoReadsTheFirstCharacterOnly) {
  // "true" and "1" read as NO because only the first character is compared with the YES word; an
  // empty value falls back to the default just as a missing key does.
  const IniFile ini(u"[S]\nyes=YES\nlower=yes\ny=y\nyikes=Yikes\nno=NO\nn=n\ntrue=true\none=1\nempty=\n");
  struct Case {
    const char16_t* key;
    bool def;
    bool expected;
  } cases[] = {
      {u"yes", false, true},  {u"lower", false, true},  {u"y", false, true},      {u"yikes", false, true},
      {u"no", true, false},   {u"n", true, false},      {u"true", true, false},   {u"one", true, false},
      {u"empty", true, true}, {u"empty", false, false}, {u"missing", true, true}, {u"missing", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadIniYesNo(ini, u"s", c.key, c.def), c.expected) << platform::ToUtf8(c.key) << " " << c.def;
  // Writing stores the program's own YES and NO words, not the raw bool.
  IniFile out;
  WriteIniYesNo(out, true, u"S", u"a");
  WriteIniYesNo(out, false, u"S", u"b");
  EXPECT_EQ(out.ReadString(u"S", u"a", u""), rt::words::kYes);
  EXPECT_EQ(out.ReadString(u"S", u"b", u""), rt::words::kNo);
}

// On failure, the expected numbers show what converted before the bad half: "3-x" keeps 3, and
// "1,2,3" keeps 1 because "2,3" is not a whole number.
TEST(IniTypedValues, PairsParseInFullAndRangeCheck) {
  struct Case {
    const char16_t* text;
    char16_t separator;
    bool ok;
    int16_t first, second;
  } cases[] = {
      {u"3-5", u'-', true, 3, 5},
      {u"3-x", u'-', false, 3, 0},
      {u"x-5", u'-', false, 0, 0},
      {u"-3--5", u'-', true, -3, -5},
      {u"4,6", u',', true, 4, 6},
      {u" 4 , 6 ", u',', true, 4, 6},
      {u"300,2", u',', true, 300, 2},  // never taken modulo 256
      {u"32767,-32768", u',', true, 32767, -32768},
      {u"70000,1", u',', false, 0, 0},  // never cut to 16 bits
      {u"1,70000", u',', false, 1, 0},
      {u"1,2,3", u',', false, 1, 0},
      {u"5", u',', false, 0, 0},
      {u",5", u',', false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    // Each text gets a fresh recorder, so the count below is exactly one dialog for each failed
    // conversion and none for a success.
    DialogRecorder dialogs;
    const TPairResult r = TextToPair(c.text, c.separator);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.second, c.second);
    EXPECT_EQ(dialogs.calls.size(), c.ok ? 0u : 1u);
    if (c.ok) {
      // PairToText followed by TextToPair gives back the same packed pair, e.g. (-3,-5) becomes
      // "-3--5" and then -3 and -5 again.
      EXPECT_EQ(TextToPair(PairToText(r.pair(), c.separator), c.separator).pair(), r.pair());
    }
  }
  EXPECT_EQ(PairToText(MakePair(-1, 7), u','), u"-1,7");
  EXPECT_EQ(PairFirst(MakePair(-1, 7)), -1);
  EXPECT_EQ(PairSecond(MakePair(-1, 7)), 7);
}

// The caption starts as "stale" so the test also shows it is always overwritten, even with an
// empty caption.
TEST(IniTypedValues, NameAndNumber) {
  struct Case {
    const char16_t* text;
    const char16_t* caption;
    int32_t number;
  } cases[] = {
      {u"File open (12)", u"File open", 12},
      {u"  Save as  (7) trailing", u"Save as", 7},
      {u"File open 12", u"", 0},
      {u"File open )12(", u"", 0},
      {u"(12)", u"", 12},
      {u"Sort (x)", u"Sort", 0},
  };
  for (const Case& c : cases) {
    std::u16string caption = u"stale";
    EXPECT_EQ(NameAndNumberFromText(c.text, caption), c.number) << platform::ToUtf8(c.text);
    EXPECT_EQ(caption, c.caption) << platform::ToUtf8(c.text);
  }
}

// "Bold" gives 0 because matching is case-sensitive; "strikeout bold" gives 8|1 = 9 because words
// are found anywhere and in any order.
TEST(IniTypedValues, FontStylesAndColourStyles) {
  struct Case {
    const char16_t* text;
    uint8_t bits;
  } cases[] = {
      {u"bold+italics", 3}, {u"Bold", 0}, {u"[]", 0}, {u"[]underline+strikeout", 12}, {u"strikeout bold", 9},
  };
  for (const Case& c : cases) EXPECT_EQ(FontStyleFromText(c.text), c.bits) << platform::ToUtf8(c.text);
  EXPECT_EQ(FontStyleToText(0), u"[]");
  EXPECT_EQ(FontStyleToText(15), u"[]bold+italics+strikeout+underline");
  // All 16 bit combinations survive the trip to text and back.
  for (uint8_t bits = 0; bits < 16; ++bits) EXPECT_EQ(FontStyleFromText(FontStyleToText(bits)), bits);

  // Each listed colour-style name maps to its own index; unknown or empty names give the fallback
  // 7.
  for (size_t i = 0; i < rt::words::kColourStyleNames.size(); ++i)
    EXPECT_EQ(ColourStyleFromName(rt::words::kColourStyleNames[i]), static_cast<int>(i));
  EXPECT_EQ(ColourStyleFromName(u"office 2003 blue"), 7);
  EXPECT_EQ(ColourStyleFromName(u"no such style"), 7);
  EXPECT_EQ(ColourStyleFromName(u""), 7);

  // "#102030" gives 0x302010: the text's first byte (red) lands in the low byte of the integer,
  // and NameOfAMyColourArrayColour reverses this.
  int32_t colour = 0;
  ASSERT_TRUE(ColourOfAMyColourArrayName(u"Red", colour));
  EXPECT_EQ(colour, 0x0000FF);
  ASSERT_TRUE(ColourOfAMyColourArrayName(u"#102030", colour));
  EXPECT_EQ(colour, 0x302010);
  EXPECT_EQ(NameOfAMyColourArrayColour(0x302010), u"#102030");
  EXPECT_FALSE(ColourOfAMyColourArrayName(u"nonsense", colour));
  EXPECT_FALSE(ColourOfAMyColourArrayName(u"#12345G", colour));
}

// A trailing slash on the folder makes no difference, the placeholder is replaced only at the
// start of the name, and "/home/u/" does not match "/home/user/", so that name is left alone.
TEST(IniTypedValues, PlaceholderConversion) {
  const std::u16string p(rt::words::kUserFolderPlaceholder);
  struct Case {
    std::u16string folder, name;
    bool to_placeholder;
    std::u16string expected;
  } cases[] = {
      {u"/home/u/", p + u"/WordList", false, u"/home/u/WordList"},
      {u"/home/u", p + u"/WordList", false, u"/home/u/WordList"},
      {u"/home/u/", u"/elsewhere" + p, false, u"/elsewhere" + p},
      {u"", p + u"/WordList", false, p + u"/WordList"},
      {u"/home/u/", u"/home/u/WordList", true, p + u"/WordList"},
      {u"/home/u/", u"/home/user/WordList", true, u"/home/user/WordList"},
      {u"/home/u", u"/home/u", true, p},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertedUserFolderInFilename(c.folder, c.name, c.to_placeholder), c.expected)
        << platform::ToUtf8(c.name);
}

// Documents and user read-write folders both point into the scratch folder; the user folder is set
// after the defaults, so placeholder paths here resolve under scratch/user.
class IniTypedStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUserDocumentsFolder(scratch_.path());
    SetAllDefaults();
    SetUserReadWriteFolder((scratch_.u16() + u"/user").c_str());
  }
  ScratchFolder scratch_;
};

// A relative folder must be refused without creating anything relative to the working directory,
// which the "relative" check confirms.
TEST_F(IniTypedStoreTest, FoldersMustBeAbsolute) {
  EXPECT_FALSE(ForceFolder(u""));
  EXPECT_FALSE(ForceFolder(u"relative/folder"));
  EXPECT_FALSE(platform::DirectoryExists("relative"));
  EXPECT_TRUE(ForceFolder(scratch_.u16() + u"/a/b/c"));
  EXPECT_TRUE(platform::DirectoryExists(scratch_.path() + "/a/b/c"));

  const std::u16string p(rt::words::kUserFolderPlaceholder);
  std::u16string folder = u"  " + p + u"/Concord  ";
  // Reading trims the blanks, replaces the placeholder and creates the folder.
  EXPECT_TRUE(CheckedFolder(folder, true));
  EXPECT_EQ(folder, scratch_.u16() + u"/user/Concord");
  EXPECT_TRUE(platform::DirectoryExists(scratch_.path() + "/user/Concord"));
  folder = u"   ";
  EXPECT_FALSE(CheckedFolder(folder, true));
  folder = u"not/absolute";
  EXPECT_FALSE(CheckedFolder(folder, true));
  // Writing turns the user folder back into the placeholder and makes nothing.
  folder = scratch_.u16() + u"/user/Later";
  EXPECT_TRUE(CheckedFolder(folder, false));
  EXPECT_EQ(folder, p + u"/Later");
  EXPECT_FALSE(platform::DirectoryExists(scratch_.path() + "/user/Later"));

  // Only the file's folder is made, not the file itself.
  std::u16string name = p + u"/index/WL_index.tokens";
  EXPECT_TRUE(CheckedFileFolder(name));
  EXPECT_EQ(name, scratch_.u16() + u"/user/index/WL_index.tokens");
  EXPECT_TRUE(platform::DirectoryExists(scratch_.path() + "/user/index"));
  name = u"  ";
  EXPECT_FALSE(CheckedFileFolder(name));
  name = u"index.tokens";
  EXPECT_FALSE(CheckedFileFolder(name));

  // A relative stored path gives the default; an empty value gives the default unchanged,
  // placeholder and all.
  const IniFile ini(u"[F]\nrel=texts/here\nabs=/srv/texts\nph=" + p + u"/x\nempty=\n");
  EXPECT_EQ(ReadIniFolderName(ini, u"F", u"rel", u"/default"), u"/default");
  EXPECT_EQ(ReadIniFolderName(ini, u"F", u"abs", u"/default"), u"/srv/texts");
  EXPECT_EQ(ReadIniFolderName(ini, u"F", u"ph", u"/default"), scratch_.u16() + u"/user/x");
  EXPECT_EQ(ReadIniFolderName(ini, u"F", u"empty", p + u"/d"), p + u"/d");
  EXPECT_EQ(ReadIniFolderName(ini, u"F", u"missing", u""), u"");
}

// With 3 headings only column 2 is read (count - 1 = 2); with 40 headings reading stops at 20, and
// columns 0 and 1 are never read, so they keep their default of 1.
TEST_F(IniTypedStoreTest, ColumnsVisibleReadsColumnsTwoToTwenty) {
  rt::TGridHeaderList small;
  for (int c = 0; c < 3; ++c) small.Add(rt::TGridHeading{u"c" + platform::FromUtf8(std::to_string(c)), c});
  rt::TGridHeaderList large;
  for (int c = 0; c < 40; ++c) large.Add(rt::TGridHeading{u"c" + platform::FromUtf8(std::to_string(c)), c});
  std::u16string text = u"[WORDLIST]\n";
  for (int c = 0; c < 40; ++c) text += u"show c" + platform::FromUtf8(std::to_string(c)) + u" column=NO\n";
  IniFile ini(text);

  ReadWriteDefaultColumnsVisible(ini, 0, true, small);
  for (int c = 0; c <= 20; ++c) EXPECT_EQ(GetDefaultColumnVisible(0, c), c == 2 ? 0 : 1) << c;
  ReadWriteDefaultColumnsVisible(ini, 0, true, large);
  for (int c = 0; c <= 20; ++c) EXPECT_EQ(GetDefaultColumnVisible(0, c), c >= 2 ? 0 : 1) << c;
  // Two headings or fewer: no key is read.
  rt::TGridHeaderList two;
  two.Add(rt::TGridHeading{u"c0", 0});
  two.Add(rt::TGridHeading{u"c1", 1});
  SetDefaultColumnVisible(1, 2, 1);
  IniFile kw(u"[KEYWORDS]\nshow c2 column=NO\n");
  ReadWriteDefaultColumnsVisible(kw, 1, true, two);
  EXPECT_EQ(GetDefaultColumnVisible(1, 2), 1);

  // Writing covers the same range, so column 21 has no key.
  IniFile out;
  ReadWriteDefaultColumnsVisible(out, 0, false, large);
  EXPECT_EQ(out.ReadString(u"WORDLIST", u"show c20 column", u""), u"NO");
  EXPECT_FALSE(out.ValueExists(u"WORDLIST", u"show c21 column"));
}

// Reading adds display bits 0x02 and 0x08 and hide bit 0x08 to the bits already set and clears
// none; "nonsense" is ignored. Writing then spells out every set bit.
TEST_F(IniTypedStoreTest, ConcordanceDisplayOnlySetsBits) {
  keelbox::TConcSettingsRec32 rec{};
  rec.DisplayOptions = 0x04;
  rec.HideOptions = 0x01;
  IniFile ini(
      u"[CONCORD]\ndefault concordance display=Hide Words, sentence only,hide heading tags,nonsense\n");
  ReadWriteDefaultConcordanceDisplay(ini, rec, true);
  EXPECT_EQ(rec.DisplayOptions, 0x04 | 0x02 | 0x08);
  EXPECT_EQ(rec.HideOptions, 0x01 | 0x08);
  IniFile out;
  ReadWriteDefaultConcordanceDisplay(out, rec, false);
  EXPECT_EQ(out.ReadString(u"CONCORD", u"default concordance display", u""),
            u"hide words,cut spaces,sentence only,hide undefined tags,hide heading tags");
}

// Only the case bytes and the lemma mode change: stop 0x00000201 gains byte 3 to give 0x01000201;
// match basis 3 survives; lemma processing 300 keeps only its low byte, 300 & 0xFF = 44, beside
// the 0x0100 case bit. The store changes only at ApplyToolListOptions.
TEST_F(IniTypedStoreTest, ToolListOptionsKeepTheOtherBytes) {
  keelbox::TMatchListSettings match{};
  match.basis = 3;
  SetMatchListSettings(2, &match);
  SetStopListSettings(2, 0x00000201);
  SetLemmaListSettings(2, 0x0002);
  IniFile ini(
      u"[KEYWORDS]\nstoplist is case sensitive=YES\nmatchlist is case sensitive=YES\n"
      u"lemmalist is case sensitive=YES\nlemmalist processing=300\n");
  TToolListOptions options;
  ReadWriteToolListOptions(ini, 2, true, options);
  EXPECT_EQ(static_cast<uint32_t>(options.stop), 0x01000201u);
  EXPECT_EQ(options.match.basis, 3);
  EXPECT_EQ(options.match.rest[103], 1);
  EXPECT_EQ(options.lemma, 0x0100 | (300 & 0xFF));
  EXPECT_EQ(GetStopListSettings(2), 0x00000201);  // nothing stored yet
  ApplyToolListOptions(2, options);
  EXPECT_EQ(static_cast<uint32_t>(GetStopListSettings(2)), 0x01000201u);
  keelbox::TMatchListSettings back{};
  GetMatchListSettings(2, &back);
  EXPECT_EQ(back.rest[103], 1);
  EXPECT_EQ(GetLemmaListSettings(2), 0x0100 | 44);
}

}  // namespace
}  // namespace cv
