/*
 * Tests the tag lists against their two inputs: user list text fed through ParseUserText, and swap
 * streams written by SaveToSwapStream and read back by LoadFromSwapStream. The user-text tests
 * parse into a new list and then check its items and BadLines. The dialog hook is reset, or set to
 * give a fixed answer, so that questions raised while parsing get a known reply. The swap tests
 * save into a MemoryStream and seek it to 0 before loading into a second list. Others build the
 * older unversioned layout by hand, cut a valid save at every length, or make the stream throw,
 * checking that a failed load changes nothing.
 */
#include "engine/texts/tag_swap_lists.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/dialogs.h"
#include "platform/stream.h"
#include "tests/support/scoped_log.h"
#include "tests/support/throwing_stream.h"

namespace cv {
namespace {

// Colours are 0x00BBGGRR, so red is the low byte.
constexpr int32_t kRed = 0x0000FF;

// Each case is parsed into a new keep list, so items and bad lines from one case never add to the
// next.
TEST(TagUserFileTest, KeepEntriesAsTable) {
  struct Case {
    std::u16string text;
    size_t items;
    int32_t bad_lines;
    std::u16string first_tag;
  };
  // The "xy" case expects neither an item nor a bad line: an entry that short is dropped without
  // being counted.
  const Case cases[] = {
      {u"<b>", 1, 0, u"<b>"},
      {u"<b>, <i>", 2, 0, u"<b>"},
      {u"<a title=\"x, y\">", 1, 0, u"<a title=\"x, y\">"},    // quoted comma stays inside
      {u"; a comment, with a comma\r\n<p>", 1, 0, u"<p>"},     // comment to the end of line
      {u"<x>\r\n<y>\u2029<z>", 3, 0, u"<x>"},                  // CRLF and paragraph separator
      {u"<b> /colour=\"red", 0, 1, u""},                       // no closing quote
      {u"xy", 0, 0, u""},                                      // too short
      {u"<q title=\"x>\r\n<r>, <s>", 3, 0, u"<q title=\"x>"},  // a stray quote ends at the line end
      {u"<div>*</div>", 1, 0, u"<div>*</div>"},
  };
  // Resets the dialog hook so that these cases never run with an answer another test left set.
  platform::SetDialogHook({});
  for (const auto& c : cases) {
    TTagsToKeepList list(0x409, 1252);
    list.ParseUserText(c.text);
    // The trace label narrows each char16_t to char, so non-ASCII characters such as U+2029 print
    // mangled; it only labels failures.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(list.items.size(), c.items);
    EXPECT_EQ(list.BadLines(), c.bad_lines);
    // first_tag is checked only where the case expects at least one item, because items[0] would
    // not exist otherwise.
    if (c.items > 0) {
      EXPECT_EQ(list.items[0].tag, c.first_tag);
    }
  }
}

TEST(TagUserFileTest, KeepEntryKeywordsAndColours) {
  TTagsToKeepList list(0x409, 1252);
  // The second line spells the keyword "/color", so both spellings are accepted.
  list.ParseUserText(
      u"<h1> /colour=\"red ON white\" /description \"heading\" /play media\n"
      u"<h2> /color=\"red ON red\"\n"
      u"<h3> /colour=\"Cream\" /tagstring_only\n");
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].tag, u"<h1>");
  EXPECT_EQ(list.items[0].foreground_colour, kRed);
  EXPECT_EQ(list.items[0].background_colour, kWhite);
  EXPECT_EQ(list.items[0].description, u"heading");
  EXPECT_EQ(list.items[0].isMediaTag, 1);
  // Equal colours would make the tag invisible: black on white instead.
  EXPECT_EQ(list.items[1].foreground_colour, kBlack);
  EXPECT_EQ(list.items[1].background_colour, kWhite);
  EXPECT_EQ(list.items[2].foreground_colour, 0xF0FFFF);  // ivory
  EXPECT_EQ(list.items[2].added.isTagForTagStringOnlyDisplay, 1);
}

// "Red" and "light blue" are both found, so the name lookup ignores letter case; a hyphenated name
// is found too.
TEST(TagUserFileTest, ColourNames) {
  EXPECT_EQ(ColourFromName(u"Red"), kRed);
  EXPECT_EQ(ColourFromName(u"light blue"), 0xE6D8AD);
  EXPECT_EQ(ColourFromName(u"Dollar Green"), 0xC0DCC0);
  EXPECT_EQ(ColourFromName(u"Grey-Green"), 0x8FBC8F);
  EXPECT_EQ(ColourFromName(u"Dark Grey"), 0xA9A9A9);
  EXPECT_EQ(ColourFromName(u"no such colour"), -1);
}

// CheckTagPartners pairs <b> and </b> as on and off tags whose partner fields hold each other's
// index; <i> has no closer and keeps the constructor's partner of -1.
TEST(TagUserFileTest, PartnersAndKinds) {
  TTagsToKeepList list(0x409, 1252);
  list.ParseUserText(u"<b>\n</b>\n<i>\n");
  list.CheckTagPartners();
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].tag_type, on_tag);
  EXPECT_EQ(list.items[1].tag_type, off_tag);
  EXPECT_EQ(int{list.items[0].partner}, 1);
  EXPECT_EQ(int{list.items[1].partner}, 0);
  EXPECT_EQ(list.items[2].tag_type, unique_tag);
  EXPECT_EQ(int{list.items[2].partner}, -1);
}

// With either answer, an entry without angle brackets counts as a bad line; it is added only when
// the hook answers Yes.
TEST(TagUserFileTest, KeepEntryWithoutBracketsAsksAndObeys) {
  for (bool yes : {false, true}) {
    platform::SetDialogHook([yes](const platform::DialogCall&) {
      return yes ? platform::DialogAnswer::Yes : platform::DialogAnswer::No;
    });
    TTagsToKeepList list(0x409, 1252);
    list.ParseUserText(u"section");
    EXPECT_EQ(list.items.size(), yes ? 1u : 0u);
    EXPECT_EQ(list.BadLines(), 1);
  }
  // Resets the hook so that later tests do not get this test's fixed answer.
  platform::SetDialogHook({});
}

TEST(TagUserFileTest, ExclusionAndTranslationEntries) {
  TTagsToDeleteList del(0x409, 1252);
  // The plain word on the second line is counted as a bad line and not added.
  del.ParseUserText(u"<note>*</note> /description \"notes\"\nnoslash\n");
  ASSERT_EQ(del.items.size(), 1u);
  EXPECT_EQ(del.items[0].tag, u"<note>*</note>");
  EXPECT_EQ(del.items[0].tag_type, on_middle_and_off_again_tag);
  EXPECT_EQ(del.items[0].description, u"notes");
  EXPECT_EQ(del.BadLines(), 1);

  // Clears the recorded dialogs so that the count at the end covers only the translation entries.
  platform::ClearDialogCalls();
  TTagsToTranslateList tr(0x409, 1252);
  // Ten entries: the first four are accepted (a literal character, #38, a bare 233 and #xE9); six
  // are bad: #-1, the entry without a blank, #99999 (above 0xFFFF), and the three #q entries.
  tr.ParseUserText(
      u"&eacute; \u00e9\n&amp; #38\n&name; 233\n&hex; #xE9\n&bad; #-1\nnoblank\n&big; #99999\n"
      u"x1 #q\nx2 #q\nx3 #q\n");
  ASSERT_EQ(tr.items.size(), 4u);
  EXPECT_EQ(tr.items[0].long_form, u"&eacute;");
  EXPECT_EQ(tr.items[0].short_form, u'\u00e9');
  EXPECT_NE(tr.items[0].short_C1 & 0x100, 0);  // a letter
  EXPECT_EQ(tr.items[1].short_form, u'&');
  EXPECT_EQ(tr.items[2].short_form, u'\u00e9');
  EXPECT_EQ(tr.items[3].short_form, u'\u00e9');
  EXPECT_EQ(tr.BadLines(), 6);
  // At most five wrong entries are reported to the user.
  EXPECT_EQ(platform::DialogCalls().size(), 5u);
}

TEST(TagSwapFileTest, RoundTripsAllThreeLists) {
  TTagsToKeepList keep(0x409, 1252);
  keep.ParseUserText(u"<b> /colour=\"red ON white\" /description \"bold\"\n</b>\n");
  keep.CheckTagPartners();
  TTagsToDeleteList del(0x409, 1252);
  del.ParseUserText(u"<x>*</x>");
  TTagsToTranslateList tr(0x409, 1252);
  // The second entry has a long form with a short form of #65, and it is the one looked up again
  // after reloading.
  tr.ParseUserText(u"&eacute; \u00e9\n&#x1F600; #65");

  platform::MemoryStream ks, ds, ts;
  ASSERT_TRUE(keep.SaveToSwapStream(ks));
  ASSERT_TRUE(del.SaveToSwapStream(ds));
  ASSERT_TRUE(tr.SaveToSwapStream(ts));
  // Negated count, then the version.
  int32_t head[2];
  // Copies the first 8 bytes as two int32 values: minus the item count, then the version.
  std::memcpy(head, ks.bytes().data(), 8);
  EXPECT_EQ(head[0], -2);
  EXPECT_EQ(head[1], 1);

  TTagsToKeepList keep2(0x409, 1252);
  TTagsToDeleteList del2(0x409, 1252);
  TTagsToTranslateList tr2(0x409, 1252);
  // Each stream is rewound before loading, or the reads would start past the bytes just written.
  ks.Seek(0), ds.Seek(0), ts.Seek(0);
  ASSERT_TRUE(keep2.LoadFromSwapStream(ks));
  ASSERT_TRUE(del2.LoadFromSwapStream(ds));
  ASSERT_TRUE(tr2.LoadFromSwapStream(ts));
  ASSERT_EQ(keep2.items.size(), 2u);
  // IndexOf finds each original tag at its own index in the reloaded list, so both order and
  // contents survive the round trip.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(keep2.IndexOf(keep.items[static_cast<size_t>(i)]), i);
  ASSERT_EQ(del2.items.size(), 1u);
  EXPECT_EQ(del2.items[0].tag, u"<x>*</x>");
  ASSERT_EQ(tr2.items.size(), 2u);
  EXPECT_EQ(tr2.IndexOf(tr.items[1]), 1);
  EXPECT_EQ(keep2.Version(), 1);
}

// A positive count means an unversioned file, read as version 0: 12 fixed bytes per tag, a tag
// string of length 3 (6 bytes of UTF-16), and an empty description of length 0.
TEST(TagSwapFileTest, OldLayoutWithoutVersionReadsTwelveBytesPerTag) {
  platform::MemoryStream s;
  s.WriteValue<int32_t>(2);  // positive count: no version field
  for (int i = 0; i < 2; ++i) {
    uint8_t fixed[12] = {};
    // Byte 0 is tag_type, bytes 1 to 2 are partner, and byte 4 is the low byte of
    // foreground_colour, so the second tag reads back with colour 2.
    fixed[0] = 1;
    fixed[1] = 0xFF, fixed[2] = 0xFF;  // partner -1
    fixed[4] = static_cast<uint8_t>(i + 1);
    s.WriteExact(fixed, sizeof fixed);
    const char16_t tag[] = u"<p>";
    s.WriteValue<int32_t>(3);
    s.WriteExact(tag, 6);
    s.WriteValue<int32_t>(0);
  }
  s.Seek(0);
  TTagsToKeepList keep(0x409, 1252);
  // The version is preset to 7 to show that loading a file without a version does not overwrite
  // it.
  keep.fVersion = 7;
  ASSERT_TRUE(keep.LoadFromSwapStream(s));
  ASSERT_EQ(keep.items.size(), 2u);
  EXPECT_EQ(keep.items[1].foreground_colour, 2);
  EXPECT_EQ(int{keep.items[1].partner}, -1);
  EXPECT_EQ(keep.items[1].tag, u"<p>");
  EXPECT_EQ(keep.Version(), 7);  // a file without a version leaves it as it was
}

TEST(TagSwapFileTest, DamagedStreamsChangeNothing) {
  TTagsToKeepList keep(0x409, 1252);
  keep.ParseUserText(u"<b>\n<i>\n<u>");
  platform::MemoryStream full;
  ASSERT_TRUE(keep.SaveToSwapStream(full));
  const auto bytes = full.bytes();
  // Every proper prefix of a valid save, from empty up to one byte short, must fail and leave the
  // target's single earlier item in place.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TTagsToKeepList target(0x409, 1252);
    target.ParseUserText(u"<old>");
    platform::MemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(target.LoadFromSwapStream(s)) << cut;
    ASSERT_EQ(target.items.size(), 1u);
    EXPECT_EQ(target.items[0].tag, u"<old>");
  }
  // A count far beyond what the stream holds is refused before allocating.
  platform::MemoryStream huge;
  huge.WriteValue<int32_t>(-2000000000);
  huge.WriteValue<int32_t>(1);
  huge.Seek(0);
  EXPECT_FALSE(keep.LoadFromSwapStream(huge));
}

TEST(TagSwapFileTest, DisplayRecord) {
  TStoredTagRec t;
  t.foreground_colour = 1;
  t.background_colour = 2;
  // The two spaces yield only two pieces, with "href>" second, so the empty piece between adjacent
  // spaces is not kept.
  t.tag = u"<a  href>";
  t.description = u"link";
  TString2IntegersAndStringArrayrec d;
  StoredTagToDisplayRec(t, d);
  EXPECT_EQ(d.int1, 1);
  EXPECT_EQ(d.int2, 2);
  // The description comes back wrapped in angle brackets.
  EXPECT_EQ(d.str, u"<link>");
  ASSERT_EQ(d.strs.size(), 2u);
  EXPECT_EQ(d.strs[1], u"href>");
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Running out of memory on a hostile count gives false and a log line; a
// programming error is not swallowed but reaches the caller (the export guard).
TEST(TagSwapFileTest, MemoryFailureIsLoggedAndLogicErrorsPassThrough) {
  TTagsToKeepList keep(0x409, 1252);
  keep.ParseUserText(u"<b>\n</b>\n");
  platform::MemoryStream saved;
  ASSERT_TRUE(keep.SaveToSwapStream(saved));
  const auto no_memory = [] { throw std::bad_alloc(); };
  const auto logic = [] { throw std::logic_error("broken invariant"); };
  // Each stream throws at the position `at`; a bad_alloc makes both load and save return false and
  // write a log line naming the function.
  for (int at : {0, 2}) {
    cv_test::ScopedLog log;
    TTagsToKeepList back(0x409, 1252);
    cv_test::ThrowingStream in(saved.bytes(), at, no_memory);
    EXPECT_FALSE(back.LoadFromSwapStream(in)) << at;
    // The failed load leaves the list as empty as it started.
    EXPECT_TRUE(back.items.empty());
    EXPECT_NE(log.Text().find("TBaseSwapList::LoadFromSwapStream failed: std::bad_alloc"), std::string::npos);
    cv_test::ThrowingStream out({}, at, no_memory);
    EXPECT_FALSE(keep.SaveToSwapStream(out)) << at;
    EXPECT_NE(log.Text().find("TBaseSwapList::SaveToSwapStream failed: std::bad_alloc"), std::string::npos);

    // A logic_error is not caught: it leaves both LoadFromSwapStream and SaveToSwapStream.
    cv_test::ThrowingStream in2(saved.bytes(), at, logic);
    EXPECT_THROW((void)back.LoadFromSwapStream(in2), std::logic_error) << at;
    cv_test::ThrowingStream out2({}, at, logic);
    EXPECT_THROW((void)keep.SaveToSwapStream(out2), std::logic_error) << at;
  }
}

}  // namespace
}  // namespace cv
