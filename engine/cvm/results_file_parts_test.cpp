/*
 * Checks the shared results-file parts byte for byte: the header layout and its mark, the extra
 * record of old and new holder versions, the key-word settings in every layout, and the colour and
 * text blocks. Each read test also checks that a failed read leaves the caller's value untouched.
 * The last test drives the extra record through streams that throw, to check which errors become
 * false with a log line and which ones pass through.
 */
#include "engine/cvm/results_file_parts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/string_stream.h"
#include "tests/support/le_bytes.h"
#include "tests/support/scoped_log.h"
#include "tests/support/throwing_stream.h"

namespace cv {
namespace {

// The header of a finished holder file as the format lays it out, byte by byte.
std::vector<uint8_t> ExpectedHeader(int tool, const std::string& sig, int32_t h, int32_t w, int32_t ppi) {
  // Expected layout: the tool signature at 0, minus the pixels per inch at 4, the height at 8, the
  // width at 12, the signature length at 16, its characters from 17, and the mark 9 at byte 56.
  std::vector<uint8_t> b(57, 0);
  cv_test::PutLE<int32_t>(b, 0, 0x38564300 + tool);
  cv_test::PutLE<int32_t>(b, 4, -ppi);
  cv_test::PutLE<int32_t>(b, 8, h);
  cv_test::PutLE<int32_t>(b, 12, w);
  b[16] = static_cast<uint8_t>(sig.size());
  for (size_t i = 0; i < sig.size(); ++i) b[17 + i] = static_cast<uint8_t>(sig[i]);
  b[56] = 9;
  return b;
}

// A 40-character signature fills bytes 17 to 56, so its last character sits on the mark byte,
// which is where the 39- and 40-character cases differ.
TEST(ResultsFileHeader, ByteExactForSignaturesOf39And40Characters) {
  const std::string sig40 = "CORVANTIS_LIST_00_ABCDEFGHIJKLMNOPQRSTUV";
  ASSERT_EQ(sig40.size(), 40u);
  const std::string sig39 = sig40.substr(0, 39);
  for (const std::string& sig : {sig39, sig40}) {
    SCOPED_TRACE(sig.size());
    rt::TCheckSignature h = MakeResultsFileHeaderWithSignature(2, sig, 600, 800, 96);
    MarkExtraRecordFollows(h);
    platform::MemoryStream s;
    ASSERT_TRUE(WriteHeader(s, h));
    EXPECT_EQ(s.bytes(), ExpectedHeader(2, sig, 600, 800, 96));
    // A 40-character signature gives up its last character to the mark.
    const std::string kept = rt::ListSignatureOf(h);
    if (sig.size() == 40) {
      EXPECT_EQ(kept.substr(0, 39), sig.substr(0, 39));
      // Byte 56 now holds the mark 9, which reads back as a tab character.
      EXPECT_EQ(kept[39], '\t');
    } else {
      EXPECT_EQ(kept, sig);
    }
    EXPECT_TRUE(ExtraRecordFollows(h));
  }
}

TEST(ResultsFileHeader, ShortHeaderIsRefusedAndLeavesTheOldOne) {
  rt::TCheckSignature h = MakeResultsFileHeader(0, 0, 1, 2, 3);
  const rt::TCheckSignature before = h;
  // One byte short of the 57 the header needs.
  platform::MemoryStream s(std::vector<uint8_t>(56, 0xAB));
  EXPECT_FALSE(ReadHeader(s, h));
  EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
}

// A 464-byte fixed part with the version at 0, main_list_count at 56 and
// Saved_RelativeEntropyBasis at 60 set to 77.
std::vector<uint8_t> ExtraFixedPart(int32_t version, int32_t main_count) {
  std::vector<uint8_t> b(464, 0);
  cv_test::PutLE<int32_t>(b, 0, version);
  cv_test::PutLE<int32_t>(b, 56, main_count);
  cv_test::PutLE<int32_t>(b, 60, 77);
  return b;
}

TEST(ExtraRecord, Version17IsFollowedByTwentyIgnoredBytesAndNoParentName) {
  std::vector<uint8_t> bytes = ExtraFixedPart(17, 1234);
  bytes.insert(bytes.end(), 20, 0xEE);
  bytes.push_back(0x5A);  // what the tool holder stores next
  platform::MemoryStream s(bytes);
  TCorvantisHolderExtraStuffHolder x;
  // A leftover name must be dropped, because a version-17 record carries none.
  x.data.parent_filename = u"left over";
  ASSERT_TRUE(x.ReadFromStream(s));
  EXPECT_EQ(x.Version(), 17);
  EXPECT_EQ(x.MainListCount(), 1234);
  EXPECT_EQ(x.data.stored.Saved_RelativeEntropyBasis, 77);
  EXPECT_TRUE(x.data.parent_filename.empty());
  // 464 fixed bytes plus the 20-byte tail: the byte that follows is left for the tool holder.
  EXPECT_EQ(s.Position(), 484);
}

TEST(ExtraRecord, Version18AndLaterCarryTheParentNameAndRoundTrip) {
  TCorvantisHolderExtraStuffHolder x;
  x.RaiseVersion(21);
  // 19 is lower than 21, so the version stays 21.
  x.RaiseVersion(19);  // never goes down
  x.SetMainListCount(55);
  x.data.parent_filename = u"/data/ü parent.lst";
  platform::MemoryStream s;
  ASSERT_TRUE(x.SaveToStream(s));
  // 4 bytes for the length before the UTF-16 units; "ü" is one unit, so each character costs 2
  // bytes.
  EXPECT_EQ(s.Size(), 464 + 4 + 2 * static_cast<int64_t>(x.data.parent_filename.size()));
  s.Seek(0);
  TCorvantisHolderExtraStuffHolder y;
  ASSERT_TRUE(y.ReadFromStream(s));
  EXPECT_EQ(y.Version(), 21);
  EXPECT_EQ(y.MainListCount(), 55);
  EXPECT_EQ(y.data.parent_filename, x.data.parent_filename);
}

TEST(ExtraRecord, DamagedRecordsAreRefusedAndChangeNothing) {
  std::vector<std::vector<uint8_t>> damaged;
  // The cases are a fixed part one byte short, an old tail one byte short, a name length far
  // beyond the stream, and a negative name length (-2 stored little-endian).
  damaged.push_back(std::vector<uint8_t>(463, 0));  // short fixed part
  std::vector<uint8_t> old = ExtraFixedPart(10, 1);
  old.resize(464 + 19);  // old tail short by one
  damaged.push_back(old);
  std::vector<uint8_t> huge = ExtraFixedPart(19, 1);
  huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0x7F});  // name longer than the stream
  damaged.push_back(huge);
  std::vector<uint8_t> negative = ExtraFixedPart(19, 1);
  negative.insert(negative.end(), {0xFE, 0xFF, 0xFF, 0xFF});
  damaged.push_back(negative);
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    platform::MemoryStream s(damaged[i]);
    TCorvantisHolderExtraStuffHolder x;
    // Known values that a failed read must leave in place.
    x.RaiseVersion(30);
    x.SetMainListCount(9);
    x.data.parent_filename = u"kept";
    EXPECT_FALSE(x.ReadFromStream(s));
    EXPECT_EQ(x.Version(), 30);
    EXPECT_EQ(x.MainListCount(), 9);
    EXPECT_EQ(x.data.parent_filename, u"kept");
  }
}

// Non-zero fields in several places, so that a shifted or cut layout would show in the comparison.
keelbox::TCV_keywords_settings_type32 SampleKWSettings() {
  keelbox::TCV_keywords_settings_type32 k;
  std::memset(&k, 0, sizeof k);
  k.lang.language = 0x0809;
  k.min_freq = 3;
  k.max_p = 0.000001f;
  std::u16string ref = u"/corpora/bnc.lst";
  std::memcpy(k.reference_corpus, ref.data(), ref.size() * 2);
  return k;
}

TEST(KeyWordSettings, ValuesRoundTripThroughTheStoredForm) {
  struct Case {
    int32_t max_wanted;
    int32_t stored;
    int32_t read_back;
    int32_t version;
    int32_t stored_version;
  };
  // Each case is max_wanted, stored value, value read back, version before save and stored
  // version; 0 is stored as -1 and reads back as 1, and a version of 0 or 6 is raised to 7.
  const Case cases[] = {
      {0, -1, 1, 0, 7},
      {500, -500, 500, 7, 7},
      {-42, -42, 42, 12, 12},
      {1, -1, 1, 6, 7},
      {INT_MIN, -INT_MAX, INT_MAX, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_wanted);
    keelbox::TCV_keywords_settings_type32 k = SampleKWSettings();
    k.max_wanted = c.max_wanted;
    k.settings_version = c.version;
    platform::MemoryStream s;
    ASSERT_TRUE(KWSettingsSaved(s, k));
    ASSERT_EQ(s.Size(), 2664);
    int32_t stored_max = 0, stored_version = 0;
    // max_wanted sits at offset 1048 and settings_version at 1592 of the 2,664 stored bytes.
    std::memcpy(&stored_max, s.bytes().data() + 1048, 4);
    std::memcpy(&stored_version, s.bytes().data() + 1592, 4);
    EXPECT_EQ(stored_max, c.stored);
    EXPECT_EQ(stored_version, c.stored_version);
    EXPECT_EQ(s.bytes()[2], 1);
    EXPECT_EQ(k.max_wanted, c.max_wanted);  // the caller's record keeps its value
    s.Seek(0);
    keelbox::TCV_keywords_settings_type32 r;
    // Filled with 0x55 so that any field the read failed to set would show.
    std::memset(&r, 0x55, sizeof r);
    // Holder version 19 takes the present layout directly.
    ASSERT_TRUE(KWSettingsRead(s, r, 19));
    EXPECT_EQ(+r.max_wanted, c.read_back);
    EXPECT_EQ(+r.min_freq, 3);
    EXPECT_EQ(+r.lang.language, 0x0809);
    EXPECT_EQ(std::u16string(r.reference_corpus), u"/corpora/bnc.lst");
  }
}

TEST(KeyWordSettings, OlderHolderVersionsReadTheirLayouts) {
  // Version 4 layout: 1,212 bytes, marker at 640 not negative.
  {
    // The word at 640 stays 0, which is not negative, so the version-4 layout is taken.
    std::vector<uint8_t> b(1212, 0);
    cv_test::PutLE<int32_t>(b, 1048, -30);
    // Trailing 0x11 bytes must stay unread, which the position 1212 confirms.
    b.resize(1300, 0x11);
    platform::MemoryStream s(b);
    keelbox::TCV_keywords_settings_type32 r;
    ASSERT_TRUE(KWSettingsRead(s, r, 4));
    EXPECT_EQ(s.Position(), 1212);
    EXPECT_EQ(+r.max_wanted, 30);
    EXPECT_EQ(+r.settings_version, 4);
  }
  // Old version 5 layout: marker negative, 2,256 bytes with 3 at 1184.
  {
    std::vector<uint8_t> b(2256, 0);
    // -1 at 640 rules out version 4, and 3 at 1184 selects the old version-5 layout.
    cv_test::PutLE<int32_t>(b, 640, -1);
    cv_test::PutLE<int32_t>(b, 1184, 3);
    cv_test::PutLE<int32_t>(b, 1048, -8);
    b.resize(3000, 0x22);
    platform::MemoryStream s(b);
    keelbox::TCV_keywords_settings_type32 r;
    ASSERT_TRUE(KWSettingsRead(s, r, 3));
    EXPECT_EQ(s.Position(), 2256);
    EXPECT_EQ(+r.max_wanted, 8);
    EXPECT_EQ(+r.settings_version, 5);
  }
  // Neither: the present layout.
  {
    keelbox::TCV_keywords_settings_type32 k = SampleKWSettings();
    k.lang.opaque_0[0] = 0;
    // Forces -1 at 640 so that the version-4 probe fails; 1184 stays 0, so the old version-5 probe
    // fails too and the full record is read.
    std::memset(reinterpret_cast<uint8_t*>(&k) + 640, 0xFF, 4);
    platform::MemoryStream s;
    ASSERT_TRUE(KWSettingsSaved(s, k));
    s.Seek(0);
    keelbox::TCV_keywords_settings_type32 r;
    ASSERT_TRUE(KWSettingsRead(s, r, 2));
    EXPECT_EQ(s.Position(), 2664);
    EXPECT_EQ(std::u16string(r.reference_corpus), u"/corpora/bnc.lst");
  }
  // Holder version 5: the short font record at 8 becomes the record at 330.
  {
    std::vector<uint8_t> b(2664, 0);
    // The old record at 8 stores size then character set; after conversion, byte 330 holds the
    // character set and 331 the size.
    b[8] = 12;  // size
    b[9] = 1;   // character set
    const std::u16string name = u"Arial";
    std::memcpy(b.data() + 10, name.data(), name.size() * 2);
    platform::MemoryStream s(b);
    keelbox::TCV_keywords_settings_type32 r;
    ASSERT_TRUE(KWSettingsRead(s, r, 5));
    EXPECT_EQ(+r.lang.value331, 12);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&r)[330], 1);
    EXPECT_EQ(std::u16string(r.lang.font_name), u"Arial");
    // The old name bytes from offset 10 must be cleared by the move.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&r)[10], 0);
  }
}

TEST(KeyWordSettings, ShortReadsFailAndChangeNothing) {
  for (int32_t version : {3, 5, 19}) {
    SCOPED_TRACE(version);
    // 1,000 bytes is shorter than every layout, so each path runs out of data.
    platform::MemoryStream s(std::vector<uint8_t>(1000, 0));
    keelbox::TCV_keywords_settings_type32 r = SampleKWSettings();
    const keelbox::TCV_keywords_settings_type32 before = r;
    EXPECT_FALSE(KWSettingsRead(s, r, version));
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  }
}

TEST(StoredBlocks, TextSettingsAreMarkedSavedAndColoursMoveWhole) {
  keelbox::TTextsett_rec32 t;
  std::memset(&t, 0, sizeof t);
  t.lang.language = 0x0416;
  platform::MemoryStream s;
  ASSERT_TRUE(SaveTextSettingsBlock(s, t));
  uint8_t colours[kColourBlockSize];
  for (size_t i = 0; i < kColourBlockSize; ++i) colours[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(SaveColourBlock(s, colours));
  // 3,028 bytes of text settings followed by the 192-byte colour block.
  EXPECT_EQ(s.Size(), 3028 + 192);
  EXPECT_EQ(s.bytes()[2], 1);
  s.Seek(0);
  keelbox::TTextsett_rec32 r;
  ASSERT_TRUE(ReadTextSettingsBlock(s, r, 19));
  EXPECT_EQ(+r.lang.language, 0x0416);
  uint8_t back[kColourBlockSize] = {};
  ASSERT_TRUE(ReadColourBlock(s, back));
  EXPECT_EQ(std::memcmp(back, colours, sizeof back), 0);
  // Only the two blocks were written, so a third read finds no data left.
  EXPECT_FALSE(ReadColourBlock(s, back));  // nothing left
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// Running out of memory on a hostile count gives false and a log line; a
// programming error is not swallowed but reaches the caller (the export guard).
TEST(ExtraRecord, MemoryFailureIsLoggedAndLogicErrorsPassThrough) {
  TCorvantisHolderExtraStuffHolder x;
  x.RaiseVersion(21);
  x.data.parent_filename = u"/data/parent.lst";
  platform::MemoryStream saved;
  ASSERT_TRUE(x.SaveToStream(saved));
  const auto no_memory = [] { throw std::bad_alloc(); };
  const auto logic = [] { throw std::logic_error("broken invariant"); };
  // Runs once for each value of at, first with a memory failure and then with a logic error.
  for (int at : {0, 1}) {
    cv_test::ScopedLog log;
    TCorvantisHolderExtraStuffHolder back;
    cv_test::ThrowingStream in(saved.bytes(), at, no_memory);
    EXPECT_FALSE(back.ReadFromStream(in)) << at;
    // The failed read leaves back as it was, with an empty name.
    EXPECT_TRUE(back.data.parent_filename.empty());
    EXPECT_NE(log.Text().find("TCorvantisHolderExtraStuffHolder::ReadFromStream failed: std::bad_alloc"),
              std::string::npos);
    cv_test::ThrowingStream out({}, at, no_memory);
    EXPECT_FALSE(x.SaveToStream(out)) << at;
    EXPECT_NE(log.Text().find("TCorvantisHolderExtraStuffHolder::SaveToStream failed: std::bad_alloc"),
              std::string::npos);

    cv_test::ThrowingStream in2(saved.bytes(), at, logic);
    // A logic error is not caught by the guard and reaches the caller.
    EXPECT_THROW((void)back.ReadFromStream(in2), std::logic_error) << at;
    cv_test::ThrowingStream out2({}, at, logic);
    EXPECT_THROW((void)x.SaveToStream(out2), std::logic_error) << at;
  }
}

}  // namespace
}  // namespace cv
