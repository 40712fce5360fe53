// Record accessors: table-driven byte-range checks, then the records with
// rules of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/support/keelbox_test_fixture.h"

namespace {

using keelbox_test::KeelboxTest;

// One row per record: the setter's name for traces, the record's expected byte offset and size in
// the block, and type-erased setter and getter calls.
struct RecordCase {
  const char* name;
  size_t offset;
  size_t size;
  std::function<bool(const void*)> set;
  std::function<void(void*)> get;
};

// Builds a row whose lambdas cast the untyped buffer to the record type, so the single loop below
// can drive every accessor.
#define RECORD(G, S, T, off, size)                                                                        \
  RecordCase {                                                                                            \
#S, off, size,                                                                                        \
        [](const void* p) { return S(static_cast<const T*>(p)); }, [](void* p) { G(static_cast<T*>(p)); } \
  }

// The offsets and sizes are fixed numbers; the test checks each setter against them, so moving a
// field in the block makes its row fail.
std::vector<RecordCase> Cases() {
  return {
      RECORD(GetPlotSettings, SetPlotSettings, TGeneralPlotSettings, 54428, 60),
      RECORD(GetExportSettings, SetExportSettings, TExportSettings, 40260, 52),
      RECORD(GetCharGramSettings, SetCharGramSettings, TCharGramSettings, 40372, 124),
      RECORD(GetMovingWindowSettings, SetMovingWindowSettings, TMovingWindowSettings, 40496, 68),
      RECORD(GetCollocateScriptSettings, SetCollocateScriptSettings, TCollocateScriptSettings, 53800, 84),
      RECORD(GetClipboardSettings, SetClipboardSettings, TClipboardSettings, 54404, 24),
      RECORD(GetVersionInfo, SetVersionInfo, TVersionInfo, 50772, 204),
      RECORD(GetTimeLineSettings, SetTimeLineSettings, TTimelineSettings, 51172, 48),
      RECORD(GetTimeLineOrPlotSortPreferences, SetTimeLineOrPlotSortPreferences,
             TTimelineOrPlotMainSortPreferencesRec, 50976, 196),
      RECORD(GetWordCloudSettings, SetWordCloudSettings, TWordCloudSettings, 40720, 60),
      RECORD(GetWordlistIndexSettings, SetWordlistIndexSettings, TWordlist_index_settings_rec, 40784, 3352),
      RECORD(GetConcgramMutualChecks, SetConcgramMutualChecks, TConcgramMutualChecks, 57064, 256),
      RECORD(GetConcgramSettings, SetConcgramSettings, TConcgramSettings, 40624, 96),
      RECORD(GetTemp2Longint, SetTemp2Longint, TTemp2Longint, 44140, 8),
      RECORD(GetTemp2Int64, SetTemp2Int64, TTemp2Int64, 44152, 16),
      RECORD(GetProxySettings, SetProxySettings, TProxySettings, 74280, 908),
      RECORD(GetPrinterPrefs, SetPrinterPrefs, TPrinterPrefs, 54516, 348),
      RECORD(GetPrinterRec, SetPrinterRec, TPrinterRec, 54864, 572),
      RECORD(GetTagPreferences, SetTagPreferences, TTagPreferences, 40312, 60),
      RECORD(GetMediaMarkers, SetMediaMarkers, TMediaMarkers, 57320, 1316),
      RECORD(GetWordlistSettings, SetWordlistSettings, TWordlist_settings_rec, 54488, 24),
      RECORD(GetKeywordsDatabaseSettings, SetKeywordsDatabaseSettings, TKeyWord_Database_settings, 50704, 68),
      RECORD(GetStartupOptions, SetStartupOptions, TStartupOptions, 57057, 5),
      RECORD(GetProgressParams, SetProgressParams, tProgressParams, 47204, 832),
      RECORD(GetConcSaveRec, SetConcSaveRec, TConcSettingsRec32, 51220, 2580),
      RecordCase{"SetKeywordsSettings", 48040, 2664,
                 [](const void* p) {
                   // The keywords getter needs a tool argument, so this row is written out instead
                   // of using RECORD.
                   return SetKeywordsSettings(static_cast<const TCV_keywords_settings_type32*>(p));
                 },
                 [](void* p) {
                   // Byte 1591 of the copy says whether the tool is 0; tool 2 gives 0.
                   GetKeywordsSettings(2, static_cast<TCV_keywords_settings_type32*>(p));
                 }},
  };
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // OR-ing with 1 makes every byte odd, so none is 0 and every byte differs from the zeroed block.
  // With seed 3 the bytes start 3, 11, 17, 25.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i) | 1;
  return bytes;
}

using RecordAccessors = KeelboxTest;

// For each record this checks five things. Setting changes bytes only inside the record's range.
// The stored bytes equal the input. A second identical set returns false. The getter reads back
// exactly size bytes. A null record is refused.
TEST_F(RecordAccessors, EachSetterCopiesOnlyItsRecordAndTheGetterReadsItBack) {
  for (const RecordCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::memset(Raw(), 0, keelbox::kBlockSize);
    auto rec = Pattern(c.size, 3);
    // The getter below passes tool 2, which writes 0 at byte 1591 of the copy, so the input must
    // hold 0 there for the read-back to match.
    if (std::string(c.name) == "SetKeywordsSettings") rec[1591] = 0;
    // The ten switches are written into the menu check table before the comparison. Leaving them
    // non-zero would change bytes outside the record's range.
    if (std::string(c.name) == "SetConcSaveRec") {
      // Keep the mirrored switches off so that no menu check state changes.
      rec[1733] = rec[1739] = rec[1744] = rec[1766] = 0;
    }
    const auto before = Snapshot();
    EXPECT_TRUE(c.set(rec.data()));
    const auto changed = ChangedBytes(before, Snapshot());
    ASSERT_FALSE(changed.empty());
    // ChangedBytes is read from front to back here, so its first and last entries must both fall
    // inside the record.
    EXPECT_GE(changed.front(), c.offset);
    EXPECT_LT(changed.back(), c.offset + c.size);
    EXPECT_EQ(std::memcmp(Raw() + c.offset, rec.data(), c.size), 0);
    EXPECT_FALSE(c.set(rec.data()));
    // One extra sentinel byte after the record catches a getter that copies more than the record's
    // size.
    std::vector<uint8_t> back(c.size + 1, 0xEE);
    c.get(back.data());
    EXPECT_EQ(std::memcmp(back.data(), rec.data(), c.size), 0);
    EXPECT_EQ(back[c.size], 0xEE) << "getter wrote past the record";
    EXPECT_FALSE(c.set(nullptr));
  }
}

// The setter ignores the caller's requires_unicode byte and stores a value worked out from the
// language id.
TEST_F(RecordAccessors, TextSettingsSetterSetsRequiresUnicodeFromTheLanguage) {
  struct Case {
    int32_t lcid;
    uint8_t requires_unicode;
  };
  // English (US) has an 8-bit code page; Hindi has none.
  const Case cases[] = {{0x0409, 0}, {0x0439, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcid);
    TTextsett_rec32 rec;
    std::memset(&rec, 0, sizeof rec);
    rec.lang.language = c.lcid;
    rec.requires_unicode = 7;  // overwritten by the verdict
    EXPECT_TRUE(SetTextSettings(&rec));
    // 44168 is the text-settings offset and 1041 the requires_unicode field inside it.
    EXPECT_EQ(Raw()[44168 + 1041], c.requires_unicode);
    TTextsett_rec32 back;
    EXPECT_EQ(GetTextSettings(&back), &back);
    EXPECT_EQ(back.lang.language, c.lcid);
  }
}

TEST_F(RecordAccessors, StandardTextMarkersLandInsideTheTextSettings) {
  TStandardTextMarker marker;
  std::memset(&marker, 0, sizeof marker);
  std::memcpy(marker.text, u"auto", 8);
  const auto before = Snapshot();
  EXPECT_TRUE(SetStandardTextMarkers(15, &marker));
  // Each marker takes 204 bytes, and byte 201 of a marker is its auto flag.
  const size_t at = 42384 + 204 * 15;
  const auto changed = ChangedBytes(before, Snapshot());
  ASSERT_FALSE(changed.empty());
  EXPECT_GE(changed.front(), at);
  EXPECT_LT(changed.back(), at + 204);
  EXPECT_EQ(Raw()[at + 201], 1) << "auto flag";
  // The marker setter copies without comparing, so the same marker again still returns true.
  EXPECT_TRUE(SetStandardTextMarkers(15, &marker)) << "copies without comparing";
  TTextsett_rec32 text;
  GetTextSettings(&text);
  // Marker 15 lands in slot 1 of the array, since 14 is the first marker number the setter
  // accepts.
  EXPECT_EQ(text.std_markers.markers[1].auto_flag, 1);

  std::memcpy(marker.text, u"autox", 10);
  // "autox" fails the match at its fifth character, so marker 21 keeps the zero flag it was given.
  EXPECT_TRUE(SetStandardTextMarkers(21, &marker));
  EXPECT_EQ(Raw()[42384 + 204 * 21 + 201], 0);

  const auto snapshot = Snapshot();
  // 13 and 22 lie just outside the accepted range 14..21. Both are refused and no byte changes.
  EXPECT_FALSE(SetStandardTextMarkers(13, &marker));
  EXPECT_FALSE(SetStandardTextMarkers(22, &marker));
  EXPECT_TRUE(ChangedBytes(snapshot, Snapshot()).empty());

  TStandardTextMarkers all;
  std::memset(&all, 0x41, sizeof all);
  SetTextSettingsStandardMarkers(&all);
  // 1072 is the std_markers field's offset inside the text settings; the bulk setter writes the
  // whole array there.
  EXPECT_EQ(std::memcmp(Raw() + 44168 + 1072, &all, sizeof all), 0);
}

TEST_F(RecordAccessors, IgnoreTagsAndConcordTagHandlingAreRecordsInsideTheTextSettings) {
  TIgnoreTagsRec tags;
  std::memset(&tags, 0, sizeof tags);
  tags.opening[0] = u'[';
  tags.closing[0] = u']';
  EXPECT_TRUE(SetIgnoreTags(&tags));
  EXPECT_FALSE(SetIgnoreTags(&tags));
  // Both records sit inside the text-settings block, the ignore-tags record at 1048 and the
  // tag-handling record at 2712.
  EXPECT_EQ(std::memcmp(Raw() + 44168 + 1048, &tags, 24), 0);
  TConcordTagHandling handling;
  std::memset(&handling, 2, sizeof handling);
  EXPECT_TRUE(SetConcordTagHandling(&handling));
  EXPECT_EQ(std::memcmp(Raw() + 44168 + 2712, &handling, 20), 0);
}

TEST_F(RecordAccessors, KeywordsSettingsCopyMarksTool0AtByte1591) {
  auto rec = Pattern(2664, 9);
  rec[1591] = 0x77;
  EXPECT_TRUE(SetKeywordsSettings(reinterpret_cast<TCV_keywords_settings_type32*>(rec.data())));
  EXPECT_EQ(Raw()[48040 + 1591], 0x77) << "stored as given";
  for (uint8_t tool : {0, 1, 2, 17}) {
    TCV_keywords_settings_type32 out;
    GetKeywordsSettings(tool, &out);
    EXPECT_EQ(out.from_wordlist_tool, tool == 0 ? 1 : 0);
    // Apart from byte 1591, the copy must match the stored record, so these two compares check the
    // bytes on each side of it.
    EXPECT_EQ(std::memcmp(&out, rec.data(), 1591), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(&out) + 1592, rec.data() + 1592, 2664 - 1592), 0);
  }
  EXPECT_EQ(Raw()[48040 + 1591], 0x77) << "the block is not changed";
}

// Four switch fields drive ten menu items. The check table starts at 56607, and byte 86130 is the
// menu-altered flag.
TEST_F(RecordAccessors, ConcSaveRecMirrorsTenSwitchesIntoMenuChecksEvenWhenUnchanged) {
  TConcSettingsRec32 rec;
  std::memset(&rec, 0, sizeof rec);
  rec.SWPadded = 1;
  rec.DisplayOptions = 0x01 | 0x10;  // bits 0 and 4
  rec.HideOptions = 0x02 | 0x08;     // bits 1 and 3
  rec.Blanking = 1;
  EXPECT_TRUE(SetConcSaveRec(&rec));
  const uint8_t* checks = Raw() + 56607;
  struct Check {
    int item;
    uint8_t state;
  };
  // DisplayOptions 0x11 checks items 100 and 112 but not 101. HideOptions 0x0A checks 118 and 120.
  const Check expected[] = {{87, 1},  {100, 1}, {101, 0}, {112, 1}, {117, 0},
                            {118, 1}, {119, 0}, {120, 1}, {121, 0}, {181, 1}};
  for (const Check& c : expected) EXPECT_EQ(checks[c.item], c.state) << c.item;
  EXPECT_EQ(Raw()[86130], 1) << "menu altered";

  // Same record again: false, but the check states are set anew.
  Raw()[56607 + 87] = 0;
  // Both bytes are cleared by hand, so they can only become 1 again if the setter rewrites them
  // for an unchanged record.
  Raw()[86130] = 0;
  EXPECT_FALSE(SetConcSaveRec(&rec));
  EXPECT_EQ(checks[87], 1);
  EXPECT_EQ(Raw()[86130], 1);
}

TEST_F(RecordAccessors, TimelinePeriodsWriteInsideTheSortPreferences) {
  auto before = Snapshot();
  for (int32_t i = 0; i < 5; ++i) SetTimeLineOrPlotPeriods(i, 100 + i);
  auto changed = ChangedBytes(before, Snapshot());
  ASSERT_FALSE(changed.empty());
  // The five int32 periods take the 20 bytes 51140..51159, which is 164 bytes into the
  // sort-preferences record at 50976.
  EXPECT_GE(changed.front(), 51140u);
  EXPECT_LT(changed.back(), 51160u);
  TTimelineOrPlotMainSortPreferencesRec prefs;
  GetTimeLineOrPlotSortPreferences(&prefs);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(prefs.periods[i], 100 + i);
  before = Snapshot();
  SetTimeLineOrPlotPeriods(-1, 9);
  SetTimeLineOrPlotPeriods(5, 9);
  EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
}

TEST_F(RecordAccessors, DetailedConsistencySettingsAreFlat) {
  TDetConsistSettings rec;
  std::memset(&rec, 0, sizeof rec);
  rec.lists_count = 3;
  rec.min_individual_freq = 5;
  rec.running_words_reserved = 0xDEADBEEF;  // a pointer would go here: never stored
  EXPECT_TRUE(SetDetailedConsistencySettings(&rec));
  uint32_t stored;
  // Bytes 56..59 of the record at 40564 are the reserved field, and they hold 0 whatever the
  // caller put there.
  std::memcpy(&stored, Raw() + 40564 + 56, 4);
  EXPECT_EQ(stored, 0u);
  // Differs from the stored record only in the reserved field, which is cleared before the
  // comparison, so nothing is written.
  EXPECT_FALSE(SetDetailedConsistencySettings(&rec));
  Raw()[40564 + 57] = 0x55;  // a peer's stray bytes are not handed out
  TDetConsistSettings out;
  GetDetailedConsistencySettings(&out);
  EXPECT_EQ(out.lists_count, 3);
  EXPECT_EQ(out.min_individual_freq, 5);
  EXPECT_EQ(out.running_words_reserved, 0u);
}

// Fills the 8-byte payload from an int64; Normalised later keeps only as many bytes as the type
// uses.
TKeelboxVariant Var(uint16_t vt, int64_t payload) {
  TKeelboxVariant v;
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  std::memcpy(v.value.payload, &payload, 8);
  return v;
}

TEST_F(RecordAccessors, TempVariantComparesByValueAndKeepsTextInline) {
  EXPECT_FALSE(SetTempVariant(nullptr));
  const TKeelboxVariant i42 = Var(kVarInteger, 42);
  EXPECT_TRUE(SetTempVariant(&i42));
  EXPECT_FALSE(SetTempVariant(&i42));
  const TKeelboxVariant b42 = Var(kVarByte, 42);
  // An Integer 42 is already stored, and a Byte 42 compares equal by value, so the setter returns
  // false.
  EXPECT_FALSE(SetTempVariant(&b42)) << "equal values of two integer types";
  double d = 42.5;
  TKeelboxVariant dbl = Var(kVarDouble, 0);
  std::memcpy(dbl.value.payload, &d, 8);
  // A Double differs from the stored integer when compared as a real (42.5 against 42.0), so it is
  // written.
  EXPECT_TRUE(SetTempVariant(&dbl));
  TKeelboxVariant out;
  GetTempVariant(&out);
  EXPECT_EQ(out.vt, kVarDouble);
  double back;
  std::memcpy(&back, out.value.payload, 8);
  EXPECT_EQ(back, 42.5);

  TKeelboxVariant text;
  std::memset(&text, 0, sizeof text);
  text.vt = kVarString;
  std::memcpy(text.text, u"abc", 6);
  const auto before = Snapshot();
  EXPECT_TRUE(SetTempVariant(&text));
  const auto changed = ChangedBytes(before, Snapshot());
  // The variant takes the 16 bytes 86000..86015, and the text is held inline within them.
  EXPECT_GE(changed.front(), 86000u);
  EXPECT_LT(changed.back(), 86016u);
  GetTempVariant(&out);
  EXPECT_EQ(out.vt, kVarString);
  EXPECT_EQ(std::u16string(out.text), u"abc");

  // An unknown type tag written by a peer reads back as empty.
  Raw()[86000] = 0x99;
  GetTempVariant(&out);
  EXPECT_EQ(out.vt, kVarEmpty);
}

}  // namespace
