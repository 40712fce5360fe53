// Scalar accessors, table-driven: each setter changes only its own bytes (at
// the offset of the block's layout table), its getter reads the value back,
// and compare-then-write setters return true once, then false.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/logging.h"
#include "tests/support/keelbox_test_fixture.h"

namespace {

using keelbox_test::KeelboxTest;

// One row of the table: a setter's expected place in the raw block and how to call its setter and
// getter through int64 values.
struct ScalarCase {
  const char* name;
  // The field's expected byte offset from the start of the block. It is hard-coded rather than
  // taken from offsetof, so a layout change shows up as a failure.
  size_t offset;
  // How many bytes the setter may change. SETTER rows give it explicitly because the parameter
  // type can be wider than the field: SetConcSaveRecCollocMinLength takes uint16 but owns one
  // byte.
  size_t width;
  // Casts the int64 to the setter's own parameter type before calling it.
  std::function<bool(int64_t)> set;
  std::function<int64_t()> get;  // null for setters without a getter
  bool compares;                 // false: writes every time and returns true
};

// The width is sizeof(T) and the getter's result is widened to int64; the setter is expected to
// compare.
#define SCALAR(G, S, T, off)                                                                              \
  ScalarCase {                                                                                            \
#S, off, sizeof(T), [](int64_t v) { return S(static_cast<T>(v)); }, [] { return int64_t(G()); }, true \
  }
// No getter, and the width is passed separately from the parameter type.
#define SETTER(S, T, width, off)                                                  \
  ScalarCase {                                                                    \
#S, off, width, [](int64_t v) { return S(static_cast<T>(v)); }, nullptr, true \
  }
// Has a getter like SCALAR, but the setter is expected to return true even when the value repeats.
#define ALWAYS(G, S, T, off)                                                                               \
  ScalarCase {                                                                                             \
#S, off, sizeof(T), [](int64_t v) { return S(static_cast<T>(v)); }, [] { return int64_t(G()); }, false \
  }

// Start offsets of the text, concordance and key-word settings records. Rows add a field's offset
// inside its record, mirroring TEXT_OFF, CONC_OFF and KW_OFF.
constexpr size_t kText = 44168, kConc = 51220, kKw = 48040;

// Builds the table afresh on each call; the first test walks every row.
std::vector<ScalarCase> Cases() {
  return {
      SCALAR(GetConcSaveAsSeparateColumns, SetConcSaveAsSeparateColumns, uint8_t, 86136),
      SCALAR(GetUNCNetworkFilesChecking, SetUNCNetworkFilesChecking, uint8_t, 86104),
      SCALAR(GetWordListDispersionDivisions, SetWordListDispersionDivisions, uint16_t, 86090),
      SCALAR(GetStringLoadingSafetyLimit, SetStringLoadingSafetyLimit, int32_t, 86072),
      SCALAR(GetDefaultMonitor, SetDefaultMonitor, int32_t, 86044),
      SCALAR(GetRememberSortRow, SetRememberSortRow, uint8_t, 86101),
      SCALAR(GetPostProcessSaveFilenames, SetPostProcessSaveFilenames, uint8_t, 86105),
      SCALAR(GetAutoSave, SetAutoSave, uint8_t, 86099),
      SCALAR(GetAutoSaveMinutes, SetAutoSaveMinutes, int32_t, 86036),
      SCALAR(GetAskWhetherToSaveModifiedData, SetAskWhetherToSaveModifiedData, uint8_t, 86137),
      SCALAR(GetNoPromptAfterSort, SetNoPromptAfterSort, uint8_t, 86135),
      SCALAR(GetAskWhetherToSaveRunConcData, SetAskWhetherToSaveRunConcData, uint8_t, 86138),
      SCALAR(GetCVHelpAccessMode, SetCVHelpAccessMode, uint8_t, 40780),
      SCALAR(GetOpenAndSaveDialogOption, SetOpenAndSaveDialogOption, uint8_t, 47198),
      SCALAR(GetKeyboardChoice, SetKeyboardChoice, int32_t, 44136),
      SCALAR(GetHasCustomDeadKeyList, SetHasCustomDeadKeyList, uint8_t, 86100),
      SCALAR(GetRestrictTo3LetterExtensions, SetRestrictTo3LetterExtensions, uint8_t, 86112),
      SCALAR(GetUpdateCheckFrequency, SetUpdateCheckFrequency, uint8_t, 47196),
      SCALAR(GetLemmaHeadWordFreqOnly, SetLemmaHeadWordFreqOnly, uint8_t, 86123),
      SCALAR(GetLemmaOmitHeadWordInWordlist, SetLemmaOmitHeadWordInWordlist, uint8_t, 86124),
      SCALAR(GetConvertTextFileOptions, SetConvertTextFileOptions, uint8_t, 47197),
      SCALAR(GetTextsChosenFor, SetTextsChosenFor, uint8_t, 47199),
      SCALAR(GetUserHasUsedCorvan, SetUserHasUsedCorvan, uint8_t, 86133),
      SCALAR(GetCVShellInitialised, SetCVShellInitialised, uint8_t, 86103),
      SCALAR(GetFileChooseListStyle, SetFileChooseListStyle, int16_t, 86080),
      SCALAR(GetTempOne32char, SetTempOne32char, int32_t, 86016),
      SCALAR(GetKwSort, SetKwSort, uint8_t, 55480),
      SCALAR(GetShowViewerUnusualLinesToolbar, SetShowViewerUnusualLinesToolbar, uint8_t, 86132),
      SCALAR(GetTempLongint, SetTempLongint, int32_t, 86056),
      SCALAR(GetTempBoolean, SetTempBoolean, uint8_t, 86102),
      SCALAR(GetUserHasMSWord, SetUserHasMSWord, uint8_t, 86121),
      SCALAR(GetRandomising, SetRandomising, uint8_t, 86129),
      SCALAR(GetRandomRange, SetRandomRange, uint16_t, 86096),
      SCALAR(GetExactWordLength, SetExactWordLength, uint8_t, 86110),
      SCALAR(GetCurrentEntries, SetCurrentEntries, int32_t, 86060),
      SCALAR(GetTimesEndOfTextHeaderCut, SetTimesEndOfTextHeaderCut, int32_t, 86040),
      SCALAR(GetCurrentList, SetCurrentList, uint8_t, 40781),
      SCALAR(GetWordlistIndexHighFreqNum, SetWordlistIndexHighFreqNum, uint16_t, 86088),
      SCALAR(GetSavingWordlistIndex, SetSavingWordlistIndex, uint8_t, 86127),
      SCALAR(GetSavingFileOrderIndex, SetSavingFileOrderIndex, uint8_t, 86126),
      SCALAR(GetCutStartOfTextLine, SetCutStartOfTextLine, int32_t, 86052),
      SCALAR(GetTextSelectingWithin, SetTextSelectingWithin, uint8_t, 86116),
      SCALAR(GetTextSelectingBetween, SetTextSelectingBetween, uint8_t, 86117),
      SCALAR(GetIgnoreTagsSpan, SetIgnoreTagsSpan, int16_t, 86092),
      SCALAR(GetMinimumPrintFrequency, SetMinimumPrintFrequency, int32_t, 86068),
      SCALAR(GetMaximumPrintFrequency, SetMaximumPrintFrequency, int32_t, 86064),
      SCALAR(GetTotalBytes, SetTotalBytes, int32_t, 86076),
      SCALAR(GetKeywordsHandleAmount, SetKeywordsHandleAmount, uint8_t, kKw + 1580),
      SCALAR(GetConcCharactersForTextOnly, SetConcCharactersForTextOnly, int32_t, 86032),
      SCALAR(GetConcFileNameWanted, SetConcFileNameWanted, uint8_t, 86118),
      SCALAR(GetTagsTranslateWanted, SetTagsTranslateWanted, int32_t, 86028),
      SCALAR(GetTagsExcludeWanted, SetTagsExcludeWanted, int32_t, 86024),
      SCALAR(GetTagModified, SetTagModified, uint8_t, 86113),
      SCALAR(GetTagsExcludeModified, SetTagsExcludeModified, uint8_t, 86114),
      SCALAR(GetTagTranslateModified, SetTagTranslateModified, uint8_t, 86115),
      SCALAR(GetShellWnd, SetShellWnd, uint32_t, 85988),
      SCALAR(GetProgressWnd, SetProgressWnd, uint32_t, 85992),
      // Negative values: compared with the 16-bit field after sign extension.
      SETTER(SetKeyWordsSettingsMaxWanted, int32_t, 4, kKw + 1048),
      SETTER(SetTextSettingsRequirePrecomposedCharacters, uint8_t, 1, kText + 1042),
      SETTER(SetTextSettingsNumbersIncluded, uint8_t, 1, kText + 1047),
      SETTER(SetTagVisibility, uint8_t, 1, kText + 2708),
      SETTER(SetConcordTagTreatment, uint8_t, 1, kText + 2712),
      SETTER(SetWordListTagTreatment, uint8_t, 1, kText + 1040),
      SETTER(SetClearingDefaultMarkup, uint8_t, 1, kText + 1046),
      SETTER(SetConcSaveRecPlotFilesBeforeSWs, uint8_t, 1, kConc + 1782),
      SETTER(SetConcSaveRecShowColloc0Freq, uint8_t, 1, kConc + 1780),
      SETTER(SetConcSaveRecCollocatesStopAt, uint8_t, 1, kConc + 1737),
      SETTER(SetConcSaveRecContextStopAt, uint8_t, 1, kConc + 1757),
      SETTER(SetConcSaveRecClusterSettingsToLeft, int16_t, 2, kConc + 1714),
      SETTER(SetConcSaveRecClusterSettingsToRight, int16_t, 2, kConc + 1716),
      SETTER(SetConcSaveRecClusterSettingsMinFreq, int16_t, 2, kConc + 1718),
      SETTER(SetConcSaveRecClusterNMIn, int16_t, 2, kConc + 1758),
      SETTER(SetConcSaveRecClusterNMax, int16_t, 2, kConc + 1760),
      SETTER(SetConcSaveRecEntriesWantedPerSw, int32_t, 4, kConc + 648),
      SETTER(SetConcSaveRecAvoidHitsWithin, int32_t, 4, kConc + 1784),
      SETTER(SetConcSaveRecCharactersToSaveOnDisk, uint16_t, 2, kConc + 1740),
      SETTER(SetConcSaveRecBlanking, uint8_t, 1, kConc + 1733),
      SETTER(SetConcSaveRecWithContext, uint8_t, 1, kConc + 1736),
      SETTER(SetConcSaveRecWithCollocates, uint8_t, 1, kConc + 1734),
      SETTER(SetConcSaveRecCollocatesCaseSensitive, uint8_t, 1, kConc + 1778),
      SETTER(SetConcSaveRecIgnoreConcTextStats, uint8_t, 1, kConc + 1767),
      SETTER(SetConcSaveRecMergeSWSForCollocs, uint8_t, 1, kConc + 1770),
      SETTER(SetConcSaveRecSkipPunctuation, uint8_t, 1, kConc + 1769),
      SETTER(SetConcSaveRecSWPadded, uint8_t, 1, kConc + 1739),
      SETTER(SetConcSaveRecShowFullFilenamePath, uint8_t, 1, kConc + 1768),
      SETTER(SetConcSaveRecCollocMinFreq, uint16_t, 2, kConc + 1742),
      SETTER(SetConcSaveRecCollocMinLength, uint16_t, 1, kConc + 1738),
      SETTER(SetConcSaveRecDisplayOptions, uint8_t, 1, kConc + 1744),
      SETTER(SetConcSaveRecHideOptions, uint8_t, 1, kConc + 1766),
      SETTER(SetConcSaveRecColouringOptions, uint8_t, 1, kConc + 1792),
      SETTER(SetConcSaveRecCollocHorizons, int32_t, 4, kConc + 1704),
      SETTER(SetConcSaveRecContextHorizons, int32_t, 4, kConc + 1708),
      ALWAYS(GetConcordParam, SetConcordParam, uint8_t, 86119),
      ALWAYS(GetCutLowerCaseWordsFromWordlists, SetCutLowerCaseWordsFromWordlists, uint8_t, 86120),
      ALWAYS(GetIsDoublingWords, SetIsDoublingWords, uint8_t, 86122),
      ALWAYS(GetLogging, SetLogging, uint8_t, 86098),
  };
}

// A value that fills every byte of the field with something non-zero.
int64_t DistinctValue(size_t width) {
  // Width 4, the default, covers the int32 and uint32 rows. Because every byte is non-zero, each
  // value differs from the zeroed field, so compare-then-write setters must write. For example,
  // 0x1234 puts the bytes 0x34 and 0x12 into a 2-byte field.
  switch (width) {
    case 1:
      return 0x5A;
    case 2:
      return 0x1234;
    default:
      return 0x12345678;
  }
}

// Copies width bytes into the low-order end of a zeroed int64 on a little-endian host, without
// sign extension. Two bytes 0x34 and 0x12 give 0x1234, and every DistinctValue is positive, so a
// correct write reads back equal.
int64_t RawValue(const uint8_t* raw, size_t offset, size_t width) {
  int64_t v = 0;
  std::memcpy(&v, raw + offset, width);
  return v;
}

using ScalarAccessors = KeelboxTest;

TEST_F(ScalarAccessors, EachSetterWritesOnlyItsFieldAndTheGetterReadsItBack) {
  for (const ScalarCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Zeroes the whole block before every row. A value left by an earlier row cannot then make a
    // setter see its own value or hide changed bytes.
    std::memset(Raw(), 0, keelbox::kBlockSize);
    const int64_t value = DistinctValue(c.width);
    // The baseline that each row's changed bytes are measured from, both after the first call and
    // after the repeat.
    const auto before = Snapshot();
    EXPECT_TRUE(c.set(value));
    const auto changed = ChangedBytes(before, Snapshot());
    // The ASSERT ends the whole test, remaining rows included, before front() or back() of an
    // empty vector could be used.
    ASSERT_FALSE(changed.empty());
    // Together with the next line, this keeps every changed byte inside the range from offset up
    // to offset plus width.
    EXPECT_GE(changed.front(), c.offset);
    EXPECT_LT(changed.back(), c.offset + c.width);
    // Checks that the field's own bytes hold exactly the value passed in.
    EXPECT_EQ(RawValue(Raw(), c.offset, c.width), value);
    if (c.get) {
      // Runs only for SCALAR and ALWAYS rows, whose getter is set.
      EXPECT_EQ(c.get(), value);
    }
    // The same value again: compare-then-write setters refuse, the others write anyway.
    EXPECT_EQ(c.set(value), !c.compares);
    // The block must match the state after the first call. Compare-then-write rows refuse the
    // repeat, and always-write rows rewrite identical bytes.
    EXPECT_TRUE(ChangedBytes(before, Snapshot()) == changed);
  }
  // The SetLogging row wrote 0x5A, which turned the process switch on. This turns it off again so
  // the state does not leak into later tests.
  rt::SetLoggingSwitch(false);
}

TEST_F(ScalarAccessors, SixteenBitSettersCompareSignExtendedAndStoreLowBits) {
  // -2 is stored as 0xFFFE and returns true because the field was zero.
  EXPECT_TRUE(SetFileChooseListStyle(-2));
  EXPECT_EQ(GetFileChooseListStyle(), -2);
  EXPECT_FALSE(SetFileChooseListStyle(-2));
  // 0x1FFFE has the same low 16 bits but differs from the sign-extended field.
  EXPECT_TRUE(SetFileChooseListStyle(0x1FFFE));
  // 0x1FFFE was written, but its low 16 bits are again 0xFFFE, so the getter still reads -2.
  EXPECT_EQ(GetFileChooseListStyle(), -2);
  // 70000 is 0x11170, so the 16-bit field keeps 0x1170, which is 4464.
  EXPECT_TRUE(SetIgnoreTagsSpan(70000));
  EXPECT_EQ(GetIgnoreTagsSpan(), static_cast<int16_t>(70000 & 0xFFFF));
  // The byte field of the collocate minimum length: 256 never equals it.
  EXPECT_TRUE(SetConcSaveRecCollocMinLength(256));
  // The byte at kConc + 1738 holds the low byte of 256, which is 0.
  EXPECT_EQ(Raw()[51220 + 1738], 0);
  // True again because the stored 0 still differs from 256.
  EXPECT_TRUE(SetConcSaveRecCollocMinLength(256));
  // 3 fits in the byte, so it is written once and the repeat is refused.
  EXPECT_TRUE(SetConcSaveRecCollocMinLength(3));
  EXPECT_FALSE(SetConcSaveRecCollocMinLength(3));
}

// Each step gives the value passed, whether a write is expected and the byte expected afterwards.
// The steps share one block, so a refused value leaves the previous stored byte.
TEST_F(ScalarAccessors, WordsPerMillionTakesOnlyTwoThreeOrFour) {
  struct Step {
    uint8_t value;
    bool wrote;
    uint8_t stored;
  };
  // Trace: 5 is refused and 0 stays; 3 is written; 3 again is refused; 4 is written; 1 is refused
  // and 4 stays; 2 is written; 0 and 255 are refused and 2 stays.
  const Step steps[] = {{5, false, 0}, {3, true, 3}, {3, false, 3}, {4, true, 4},
                        {1, false, 4}, {2, true, 2}, {0, false, 2}, {255, false, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.value));
    EXPECT_EQ(SetDisplayWordsPerMillion(s.value), s.wrote);
    EXPECT_EQ(GetDisplayWordsPerMillion(), s.stored);
    // 54512 is the expected raw offset of display_words_per_million.
    EXPECT_EQ(Raw()[54512], s.stored);
  }
}

TEST_F(ScalarAccessors, MaxTextsOfZeroOrLessMeansNoLimit) {
  int32_t stored = 0;
  // 0 becomes 2147483647, which differs from the zeroed field, so the call returns true.
  EXPECT_TRUE(SetTextSettingsMaxTexts(0));
  // kText + 2704 is the expected offset of max_texts inside the text record.
  std::memcpy(&stored, Raw() + 44168 + 2704, 4);
  EXPECT_EQ(stored, 2147483647);
  // -1 maps to the same 2147483647 already stored, so nothing is written.
  EXPECT_FALSE(SetTextSettingsMaxTexts(-1));
  EXPECT_TRUE(SetTextSettingsMaxTexts(500));
  std::memcpy(&stored, Raw() + 44168 + 2704, 4);
  EXPECT_EQ(stored, 500);
}

TEST_F(ScalarAccessors, TagsWantedAboveZeroTurnsOnWordListTagTreatment) {
  // The WordListTagTreatment byte inside the text record.
  const size_t treatment = 44168 + 1040;
  EXPECT_TRUE(SetTagsWanted(0) == false);  // already 0
  EXPECT_EQ(Raw()[treatment], 0);
  EXPECT_TRUE(SetTagsWanted(3));
  EXPECT_EQ(GetTagsWanted(), 3);
  EXPECT_EQ(Raw()[treatment], 1);
  // Clears the byte by hand so the next call can show whether the side effect runs.
  Raw()[treatment] = 0;
  EXPECT_FALSE(SetTagsWanted(3));  // no write, no side effect
  EXPECT_EQ(Raw()[treatment], 0);
  // -4 changes the field, so the call returns true, but it is not positive, so the treatment byte
  // stays 0.
  EXPECT_TRUE(SetTagsWanted(-4));
  // 0 differs from -4 and is written, still without the side effect.
  EXPECT_TRUE(SetTagsWanted(0));
  EXPECT_EQ(Raw()[treatment], 0);
}

TEST_F(ScalarAccessors, WritersWithoutResultAndTheNegatedFlag) {
  EXPECT_EQ(GetThisTextFileWanted(), 1);  // zero byte reads as wanted
  // 86134 is the raw byte of this_text_file_not_wanted; setting it to 1 must read back as not
  // wanted.
  Raw()[86134] = 1;
  EXPECT_EQ(GetThisTextFileWanted(), 0);

  auto before = Snapshot();
  SetCallingTool(9);
  // SetCallingTool changes exactly one byte.
  EXPECT_EQ(ChangedBytes(before, Snapshot()), std::vector<size_t>{47200});
  EXPECT_EQ(GetCallingTool(), 9);

  before = Snapshot();
  SetDefDirDone();
  SetAllSettingsDone();
  // The two done flags live at separate bytes and each becomes 1.
  EXPECT_EQ(ChangedBytes(before, Snapshot()), (std::vector<size_t>{86109, 86111}));
  EXPECT_EQ(Raw()[86109], 1);
  EXPECT_EQ(Raw()[86111], 1);

  SetTimesEndOfTextHeaderCut(41);
  // The increment reads the 41 just stored and writes 42.
  IncTimesEndOfTextHeaderCut();
  EXPECT_EQ(GetTimesEndOfTextHeaderCut(), 42);
  SetTimesEndOfTextHeaderCut(2147483647);
  IncTimesEndOfTextHeaderCut();  // wraps without undefined behaviour
  // Written as -2147483647 - 1 because 2147483648 does not fit an int literal; this is the int32
  // minimum.
  EXPECT_EQ(GetTimesEndOfTextHeaderCut(), -2147483647 - 1);
}

TEST_F(ScalarAccessors, SetLoggingAlsoSetsTheProcessSwitch) {
  // Returns true both times because SetLogging always writes; the process switch follows the
  // stored byte each time.
  EXPECT_TRUE(SetLogging(1));
  EXPECT_TRUE(rt::LoggingSwitch());
  EXPECT_TRUE(SetLogging(0));
  EXPECT_FALSE(rt::LoggingSwitch());
}

}  // namespace
