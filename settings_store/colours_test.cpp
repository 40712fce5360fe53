/*
 * Exercises the colour exports against the fixture's block and reads that block directly through
 * RawBlock to see where each write lands. The tests cover how four-colour writes spread across
 * kinds, that refused colours and bad indices change no byte, and round trips of single colours,
 * typefaces and records. They also cover the percentage ranges and their switch, the full reset,
 * and the style and done flags. FillDistinct gives every colour slot its own value, so a
 * whole-block memcmp against an expected copy reveals any stray write.
 */
#include "settings_store/colours.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/keelbox_test_fixture.h"

namespace keelbox {
namespace {

class Colours : public keelbox_test::KeelboxTest {
 protected:
  // Every colour of every record a distinct value, so a write shows where it went.
  void FillDistinct() {
    for (int s = 0; s < kColourStyles; ++s)
      for (int k = 0; k < kFourColourKinds; ++k) {
        TWordHandling4ColourRec& r = RawBlock()->four_colours[s][k];
        // Each value encodes style, kind and position as 0xSSKKPP: style 4, kind 2, position 3 is
        // 0x040203.
        r.text_colour = 0x10000 * s + 0x100 * k + 0;
        r.highlighted_text_colour = 0x10000 * s + 0x100 * k + 1;
        r.background_colour = 0x10000 * s + 0x100 * k + 2;
        r.highlight_background_colour = 0x10000 * s + 0x100 * k + 3;
      }
  }
  // Uses the same position order as the exports: text, highlighted text, background, highlight
  // background.
  static int32_t& At(TKeelboxBlock& b, int s, int k, int p) {
    TWordHandling4ColourRec& r = b.four_colours[s][k];
    int32_t* c[] = {&r.text_colour, &r.highlighted_text_colour, &r.background_colour,
                    &r.highlight_background_colour};
    return *c[p];
  }
};

// For each case the expected block is the filled block with red in the addressed slot and in the
// listed kinds' slot. Comparing the whole block also catches writes to other styles or positions.
TEST_F(Colours, FourColourPropagation) {
  struct Case {
    int kind, position;
    std::vector<int> also_written;  // other kinds that take the colour
    int other_position;             // where they take it
  };
  const std::vector<int> all_but_0_1 = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::vector<int> all_but_1 = all_but_0_1;
  all_but_1.insert(all_but_1.begin(), 0);
  // The last six cases are positions or kinds that do not spread, so only the addressed slot may
  // change.
  const Case cases[] = {
      {0, 0, all_but_0_1, 0},  // text colour of every kind but the highlighted one
      {0, 2, all_but_0_1, 2},  // background
      {1, 0, all_but_1, 1},    // highlighted text
      {1, 2, all_but_1, 3},    // highlight background
      {0, 1, {}, 0},          {0, 3, {}, 0}, {1, 1, {}, 0}, {1, 3, {}, 0}, {5, 0, {}, 0}, {11, 2, {}, 0},
  };
  const int style = 4;
  const int32_t red = 0x0000FF;
  for (const Case& c : cases) {
    FillDistinct();
    TKeelboxBlock expected;
    std::memcpy(&expected, RawBlock(), sizeof expected);
    At(expected, style, c.kind, c.position) = red;
    for (int k : c.also_written) At(expected, style, k, c.other_position) = red;
    EXPECT_TRUE(SetWordHandling4Colour(style, c.kind, c.position, red)) << c.kind << "," << c.position;
    EXPECT_EQ(std::memcmp(&expected, RawBlock(), sizeof expected), 0) << c.kind << "," << c.position;
    // The same colour again: nothing more changes and nothing is reported.
    EXPECT_FALSE(SetWordHandling4Colour(style, c.kind, c.position, red)) << c.kind << "," << c.position;
    EXPECT_EQ(std::memcmp(&expected, RawBlock(), sizeof expected), 0) << c.kind << "," << c.position;
  }
}

// Each call passes either kNoColour or one index just past its range (style 13, kind 12, position
// 4, colour 14), and no byte of the block may change.
TEST_F(Colours, RefusedColourAndBadIndicesWriteNothing) {
  FillDistinct();
  const auto before = Snapshot();
  EXPECT_FALSE(SetWordHandling4Colour(3, 0, 0, kNoColour));
  EXPECT_FALSE(SetWordHandling4Colour(3, 1, 2, kNoColour));
  EXPECT_FALSE(SetWordHandling1Colour(3, 0, kNoColour));
  EXPECT_FALSE(SetWordHandling4Colour(13, 0, 0, 1));
  EXPECT_FALSE(SetWordHandling4Colour(0, 12, 0, 1));
  EXPECT_FALSE(SetWordHandling4Colour(0, 0, 4, 1));
  EXPECT_FALSE(SetWordHandling1Colour(13, 0, 1));
  EXPECT_FALSE(SetWordHandling1Colour(0, 14, 1));
  EXPECT_FALSE(SetWordHandling4Typeface(0, 12, 1, 0));
  TWordHandling4ColourRec rec{};
  EXPECT_FALSE(SetWordHandling4ColourRecAndTypeface(13, 0, &rec));
  EXPECT_FALSE(SetCurrentTMSStyle(13));
  EXPECT_EQ(ChangedBytes(before, Snapshot()), std::vector<size_t>{});

  // Fourteen slots cover the larger of the two copies, 14 single colours against 4 record colours;
  // any write by a getter given an invalid index would replace a 7.
  int32_t marker[14];
  std::fill(std::begin(marker), std::end(marker), 7);
  GetAllWordHandling1ColourRecsOfStyle(13, marker);
  GetWordHandling4ColourRec(0, 12, marker);
  for (int32_t m : marker) EXPECT_EQ(m, 7);
  EXPECT_EQ(GetWordHandling4Colour(0, 0, 4), 0);
  EXPECT_EQ(GetWordHandling1Colour(0, 14), 0);
}

TEST_F(Colours, SingleColoursTypefacesAndRecords) {
  // Style 12 and colour 13 are the last valid indices; the second, identical write must report no
  // change.
  EXPECT_TRUE(SetWordHandling1Colour(12, 13, 0x123456));
  EXPECT_FALSE(SetWordHandling1Colour(12, 13, 0x123456));
  EXPECT_EQ(RawBlock()->single_colours[12][13], 0x123456);
  int32_t all[14] = {};
  GetAllWordHandling1ColourRecsOfStyle(12, all);
  EXPECT_EQ(all[13], 0x123456);

  // Sets only the second typeface, at offset 17; the first, read with second = 0, must still be 0.
  EXPECT_TRUE(SetWordHandling4Typeface(2, 3, 8, 1));
  EXPECT_EQ(RawBlock()->four_colours[2][3].typeface_b, 8);
  EXPECT_EQ(GetWordHandling4Typeface(2, 3, 1), 8);
  EXPECT_EQ(GetWordHandling4Typeface(2, 3, 0), 0);

  // Colours 1 to 4, typefaces 1 and 8 and zero padding, so the memcmp round trip checks all 20
  // bytes.
  const TWordHandling4ColourRec rec{1, 2, 3, 4, 1, 8, {0, 0}};
  EXPECT_TRUE(SetWordHandling4ColourRecAndTypeface(6, 11, &rec));
  EXPECT_FALSE(SetWordHandling4ColourRecAndTypeface(6, 11, &rec));
  TWordHandling4ColourRec back{};
  GetWordHandling4ColourRecAndTypeface(6, 11, &back);
  EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);
  int32_t four[4] = {};
  // The four-colour getter copies 16 bytes, so four[3] is the highlight background, 4.
  GetWordHandling4ColourRec(6, 11, four);
  EXPECT_EQ(four[3], 4);
  EXPECT_EQ(GetWordHandling4Colour(6, 11, 2), 3);
}

TEST_F(Colours, PercentageColourAtRangeEdges) {
  const int32_t colours[4] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_TRUE(SetPercentColourRanges(colours));
  EXPECT_FALSE(SetPercentColourRanges(colours));
  // Each range is checked at both edges. 0x80000000 and 0xFFFFFFFF would be negative if read as
  // signed, and they must still give 0.
  const std::pair<uint32_t, int32_t> cases[] = {{0, 0x11},  {33, 0x11},       {34, 0x22},      {67, 0x22},
                                                {68, 0x33}, {85, 0x33},       {86, 0x44},      {100, 0x44},
                                                {101, 0},   {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& [percentage, colour] : cases)
    EXPECT_EQ(GetAPercentageColour(percentage), colour) << percentage;
}

// The first all-zero write reports no change and leaves the switch at 0. A nonzero colour raises
// the switch, and going back to zeros restores the colours but not the switch.
TEST_F(Colours, PercentageSwitchIsOnlyRaised) {
  const int32_t zeros[4] = {0, 0, 0, 0};
  EXPECT_FALSE(SetPercentColourRanges(zeros));
  EXPECT_EQ(GetShouldColourPercentages(), 0);
  const int32_t one[4] = {0, 0, 0, 5};
  EXPECT_TRUE(SetPercentColourRanges(one));
  EXPECT_EQ(GetShouldColourPercentages(), 1);
  EXPECT_TRUE(SetPercentColourRanges(zeros));
  EXPECT_EQ(GetShouldColourPercentages(), 1);
  int32_t back[4] = {9, 9, 9, 9};
  GetPercentColourRanges(back);
  EXPECT_EQ(std::memcmp(back, zeros, sizeof zeros), 0);
}

// A reset with style 2 must match the DEFAULT exports for every style and kind, and may change no
// byte outside the colour areas.
TEST_F(Colours, ResetWritesEveryColourOfEveryStyle) {
  const auto before = Snapshot();
  EXPECT_TRUE(ResetToDefaultColours(2));
  const TKeelboxBlock& b = *RawBlock();
  const int32_t percent[4] = {0, 0, 0, 128};
  EXPECT_EQ(std::memcmp(b.percent_colours, percent, sizeof percent), 0);
  EXPECT_EQ(b.should_colour_percentages, 1);
  const int32_t further[7] = {0xFF0000, 0x800000, 0xFFFFFF, 0x00008B, 0x008CFF, 0x006400, 0xFFD700};
  EXPECT_EQ(std::memcmp(b.ruler_plot_word_cloud.further, further, sizeof further), 0);
  EXPECT_EQ(b.ruler_plot_word_cloud.ruler_segments, 8);
  EXPECT_NE(b.ruler_plot_word_cloud.plot_line, 0);
  EXPECT_NE(b.ruler_plot_word_cloud.ruler, 0);
  for (int s = 0; s < kColourStyles; ++s) {
    for (int c = 0; c < kSingleColours; ++c) {
      EXPECT_EQ(b.single_colours[s][c], GetWordHandling1ColourDEFAULT(s, c));
      EXPECT_EQ(GetWordHandling1Colour(s, c), b.single_colours[s][c]);
    }
    for (int k = 0; k < kFourColourKinds; ++k) {
      const TWordHandling4ColourRec& r = b.four_colours[s][k];
      const uint8_t typeface = (k >= 3 && k <= 7) ? 1 : (k == 8 ? 8 : 0);
      EXPECT_EQ(r.typeface_a, typeface);
      EXPECT_EQ(r.typeface_b, typeface);
      TWordHandling4ColourRec d{};
      GetWordHandling4ColourRecAndTypefaceDEFAULT(s, k, &d);
      EXPECT_EQ(std::memcmp(&d, &r, sizeof r), 0) << s << "," << k;
    }
    // Kind 1 swaps the pairs of the base colours, which kind 2 keeps; kind 0
    // writes in the window-text colour (black).
    const TWordHandling4ColourRec& k1 = b.four_colours[s][1];
    const TWordHandling4ColourRec& k2 = b.four_colours[s][2];
    EXPECT_EQ(k1.text_colour, k2.highlighted_text_colour);
    EXPECT_EQ(k1.background_colour, k2.highlight_background_colour);
    EXPECT_EQ(k1.highlight_background_colour, k2.background_colour);
    EXPECT_EQ(b.four_colours[s][0].text_colour, 0);
    EXPECT_EQ(b.four_colours[s][0].highlighted_text_colour, 0);
    // Kind 11 overrides only text and background, so its highlighted text stays the base one, as
    // kind 2's does.
    EXPECT_EQ(b.four_colours[s][11].highlighted_text_colour, k2.highlighted_text_colour);
  }
  // The record's padding bytes and every byte outside the colours stay 0.
  std::vector<size_t> outside;
  const size_t colour_end = offsetof(TKeelboxBlock, relation_match_action);
  for (size_t at : ChangedBytes(before, Snapshot())) {
    // Bytes 18 and 19 of each 20-byte step from offset 728 are taken as record padding and are
    // excluded from the allowed area.
    const bool in_records = at < colour_end && !(at >= 728 && (at - 728) % 20 >= 18);
    const bool in_percent = at >= 75188 && at < 75204;
    const bool in_ruler = at >= 55436 && at < 55480;
    if (!in_records && !in_percent && !in_ruler && at != 86108) outside.push_back(at);
  }
  EXPECT_EQ(outside, std::vector<size_t>{});
  TWordHandling4ColourRec kind12{};
  // Kind 40 is out of range and must yield the same default as kind 0; colour 14 has no default
  // and gives 0.
  GetWordHandling4ColourRecAndTypefaceDEFAULT(5, 40, &kind12);
  TWordHandling4ColourRec kind0{};
  GetWordHandling4ColourRecAndTypefaceDEFAULT(5, 0, &kind0);
  EXPECT_EQ(std::memcmp(&kind12, &kind0, sizeof kind0), 0);
  EXPECT_EQ(GetWordHandling1ColourDEFAULT(0, 14), 0);
}

TEST_F(Colours, StyleAndDoneFlags) {
  // Style 12 is the last valid style; the repeated call reports no change.
  EXPECT_TRUE(SetCurrentTMSStyle(12));
  EXPECT_FALSE(SetCurrentTMSStyle(12));
  EXPECT_EQ(GetCurrentTMSStyle(), 12);
  SetColoursDone();
  EXPECT_EQ(RawBlock()->colours_done, 1);
  TRulerPlotWordCloudColoursRec r{};
  r.ruler_segments = 3;
  // The record is written whole, so repeating the same record reports false.
  EXPECT_TRUE(SetRulerPlotWordCloudFeatures(&r));
  EXPECT_FALSE(SetRulerPlotWordCloudFeatures(&r));
  TRulerPlotWordCloudColoursRec back{};
  GetRulerPlotWordCloudFeatures(&back);
  EXPECT_EQ(back.ruler_segments, 3);
}

}  // namespace
}  // namespace keelbox
