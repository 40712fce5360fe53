/*
 * Defines the default colours of every colour style and exports C entry points that read and write
 * the colour fields of the shared settings block. A per-style tint table feeds BaseTMSColour,
 * which maps each role to a packed 0x00BBGGRR colour. DefaultSingleColour and DefaultFourColourRec
 * build their defaults from those roles, and ResetColours writes all of them into a block. Most
 * exports address fields by byte offsets computed from the block layout and return what the shared
 * read, copy and set helpers return. SetWordHandling4Colour instead works on a writable block,
 * because a change to kind 0 or kind 1 spreads to the other records of the style.
 */
#include "settings_store/colours.h"

#include <cstring>

#include "settings_store/keelbox_shared.h"

namespace keelbox {
namespace {

// Red goes in the low byte and blue in the third, so Rgb(0, 45, 150) is 0x962D00.
constexpr int32_t Rgb(int r, int g, int b) { return (b << 16) | (g << 8) | r; }

// What sets one style apart from another: its light and dark backgrounds,
// the background of selected cells and its accent (lines, triangles, rulers).
struct StyleTint {
  int32_t gradient_light;
  // Returned both for GradientBackgroundDark and for TimelineQuantityFill.
  int32_t gradient_dark;
  int32_t highlight_background;
  // Shared by the TimelineHitsLine, SortTriangle and PlotLine roles.
  int32_t accent;
  // Returned for Background and BackgroundViewText; style 12 is the only entry where it is not
  // white.
  int32_t background;
};

// Indexed directly by style number. BaseTMSColour reads entry 0 for any style outside the range.
constexpr StyleTint kStyles[kColourStyles] = {
    {Rgb(221, 236, 254), Rgb(129, 169, 226), Rgb(255, 238, 194), Rgb(0, 45, 150),
     Rgb(255, 255, 255)},  // 0 blue
    {Rgb(243, 244, 250), Rgb(153, 151, 181), Rgb(255, 238, 194), Rgb(75, 75, 111),
     Rgb(255, 255, 255)},  // 1 silver
    {Rgb(244, 247, 222), Rgb(183, 198, 145), Rgb(255, 238, 194), Rgb(63, 93, 56),
     Rgb(255, 255, 255)},  // 2 olive
    {Rgb(248, 248, 248), Rgb(200, 200, 200), Rgb(182, 189, 210), Rgb(10, 36, 106),
     Rgb(255, 255, 255)},  // 3 classic
    {Rgb(227, 239, 255), Rgb(175, 210, 255), Rgb(255, 213, 140), Rgb(21, 66, 139),
     Rgb(255, 255, 255)},  // 4 luna
    {Rgb(240, 241, 242), Rgb(83, 83, 83), Rgb(255, 213, 140), Rgb(0, 0, 0),
     Rgb(255, 255, 255)},  // 5 obsidian
    {Rgb(239, 239, 239), Rgb(181, 181, 181), Rgb(49, 106, 197), Rgb(0, 84, 227), Rgb(255, 255, 255)},  // 6 XP
    {Rgb(246, 246, 246), Rgb(219, 216, 209), Rgb(193, 210, 238), Rgb(49, 106, 197),
     Rgb(255, 255, 255)},  // 7 whidbey
    {Rgb(250, 250, 250), Rgb(210, 210, 210), Rgb(204, 232, 255), Rgb(0, 0, 128),
     Rgb(255, 255, 255)},  // 8 custom
    {Rgb(237, 240, 246), Rgb(197, 202, 212), Rgb(255, 213, 140), Rgb(76, 83, 92),
     Rgb(255, 255, 255)},  // 9 silver 2007
    {Rgb(250, 250, 250), Rgb(217, 227, 240), Rgb(204, 232, 255), Rgb(30, 57, 91),
     Rgb(255, 255, 255)},  // 10 vista
    {Rgb(252, 252, 252), Rgb(218, 229, 243), Rgb(205, 230, 247), Rgb(30, 57, 91),
     Rgb(255, 255, 255)},                                                          // 11 seven
    {Rgb(32, 32, 32), Rgb(0, 0, 0), Rgb(0, 96, 0), Rgb(0, 255, 0), Rgb(0, 0, 0)},  // 12 terminal
};

}  // namespace

bool ValidStyle(int style) { return style >= 0 && style < kColourStyles; }
bool ValidKind(int kind) { return kind >= 0 && kind < kFourColourKinds; }

int32_t WindowTextColour() { return Rgb(0, 0, 0); }

// Some roles take the style's tint, some are fixed for every style, and a few switch between a
// light and a dark form depending only on whether the style is 12. An out-of-range style gets tint
// 0, and because the dark test looks at the raw number, it also gets the light forms. A value that
// is not a listed role falls through to 0.
int32_t BaseTMSColour(int style, BaseColour role) {
  const StyleTint& t = kStyles[ValidStyle(style) ? style : 0];
  const bool dark = style == 12;
  const int32_t text = dark ? Rgb(0, 255, 0) : Rgb(0, 0, 0);
  switch (role) {
    case BaseColour::TimelineHitsLine:
      return t.accent;
    case BaseColour::TimelineHitsBlob:
      return Rgb(220, 20, 60);
    case BaseColour::TimelineHitsPeakBlob:
      return Rgb(255, 0, 0);
    case BaseColour::TimelinePer1000LineBlob:
      return Rgb(0, 128, 0);
    case BaseColour::TimelineQuantityBlob:
      return Rgb(0, 0, 205);
    case BaseColour::TimelineQuantityFill:
      return t.gradient_dark;
    case BaseColour::TimelineQuantityPeakFill:
      return Rgb(255, 140, 0);
    case BaseColour::TimelineYearDivider:
      return Rgb(128, 128, 128);
    case BaseColour::TimelineHorizDivider:
      return Rgb(192, 192, 192);
    case BaseColour::SortTriangle:
      return t.accent;
    case BaseColour::WontFit:
      return Rgb(255, 0, 0);
    case BaseColour::GradientBackgroundLight:
      return t.gradient_light;
    case BaseColour::GradientBackgroundDark:
      return t.gradient_dark;
    case BaseColour::UnusedBackground:
      return dark ? Rgb(48, 48, 48) : Rgb(240, 240, 240);
    case BaseColour::Text:
      return text;
    case BaseColour::HighlightedText:
      return dark ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
    case BaseColour::Background:
      return t.background;
    case BaseColour::HighlightBackground:
      return t.highlight_background;
    case BaseColour::TextTags:
      return Rgb(128, 128, 128);
    case BaseColour::TextSearchWord:
      return dark ? Rgb(255, 255, 0) : Rgb(0, 0, 255);
    case BaseColour::TextMainSort:
      return Rgb(255, 0, 0);
    case BaseColour::TextSecondSort:
      return Rgb(0, 128, 0);
    case BaseColour::TextThirdSort:
      return Rgb(128, 0, 128);
    case BaseColour::TextContextWord:
      return Rgb(255, 140, 0);
    case BaseColour::TextDeleted:
      return Rgb(160, 160, 160);
    case BaseColour::TextMostFrequent:
      return Rgb(139, 0, 0);
    case BaseColour::TextViewTextKws:
      return Rgb(0, 0, 255);
    case BaseColour::BackgroundViewTextKws:
      return dark ? Rgb(0, 0, 0) : Rgb(255, 255, 224);
    case BaseColour::TextViewText:
      return text;
    case BaseColour::BackgroundViewText:
      return t.background;
    case BaseColour::PlotLine:
      return t.accent;
    case BaseColour::PlotOverspillLine:
      return Rgb(255, 0, 0);
    case BaseColour::Ruler:
      return Rgb(128, 128, 128);
  }
  return 0;
}

// Relies on the first 14 enumerators of BaseColour being the single colours in order, so c = 5
// gives TimelineQuantityFill, which is the style's dark gradient. The bound keeps c from reaching
// the four-colour roles.
int32_t DefaultSingleColour(int style, int c) {
  if (c < 0 || c >= kSingleColours) return 0;
  return BaseTMSColour(style, static_cast<BaseColour>(static_cast<int>(BaseColour::TimelineHitsLine) + c));
}

// Every kind starts from the style's four base colours and is then overridden per kind. The
// typeface is 1 for kinds 3 to 7, 8 for kind 8 and 0 otherwise. Any kind outside 1..11, negatives
// included, reaches the last branch and so matches kind 0.
TWordHandling4ColourRec DefaultFourColourRec(int style, int kind) {
  TWordHandling4ColourRec r{};
  const uint8_t typeface = (kind >= 3 && kind <= 7) ? 1 : (kind == 8 ? 8 : 0);
  r.typeface_a = typeface;
  r.typeface_b = typeface;
  r.text_colour = BaseTMSColour(style, BaseColour::Text);
  r.highlighted_text_colour = BaseTMSColour(style, BaseColour::HighlightedText);
  r.background_colour = BaseTMSColour(style, BaseColour::Background);
  r.highlight_background_colour = BaseTMSColour(style, BaseColour::HighlightBackground);
  // Text roles for kinds 2 to 9, indexed by kind - 2: kind 2 gets TextTags and kind 9 gets
  // TextMostFrequent.
  static constexpr BaseColour kKindText[] = {BaseColour::TextTags,      BaseColour::TextSearchWord,
                                             BaseColour::TextMainSort,  BaseColour::TextSecondSort,
                                             BaseColour::TextThirdSort, BaseColour::TextContextWord,
                                             BaseColour::TextDeleted,   BaseColour::TextMostFrequent};
  // Kind 1 swaps both pairs. In style 12 this gives white text (0xFFFFFF), highlighted text
  // 0x00FF00, background 0x006000 and a black highlight background.
  if (kind == 1) {
    r.text_colour = BaseTMSColour(style, BaseColour::HighlightedText);
    r.highlighted_text_colour = BaseTMSColour(style, BaseColour::Text);
    r.background_colour = BaseTMSColour(style, BaseColour::HighlightBackground);
    r.highlight_background_colour = BaseTMSColour(style, BaseColour::Background);
  } else if (kind >= 2 && kind <= 9) {
    r.text_colour = BaseTMSColour(style, kKindText[kind - 2]);
  } else if (kind == 10) {
    r.text_colour = BaseTMSColour(style, BaseColour::TextViewTextKws);
    r.background_colour = BaseTMSColour(style, BaseColour::BackgroundViewTextKws);
  } else if (kind == 11) {
    r.text_colour = BaseTMSColour(style, BaseColour::TextViewText);
    r.background_colour = BaseTMSColour(style, BaseColour::BackgroundViewText);
  } else {  // kind 0 and anything above 11
    r.text_colour = WindowTextColour();
    r.highlighted_text_colour = WindowTextColour();
  }
  return r;
}

// The ranges are 0–33, 34–67, 68–85 and 86–100, each with one of the four stored colours. The
// argument is unsigned, so every value above 100 gives 0.
int32_t PercentageColour(const TKeelboxBlock& block, uint32_t percentage) {
  if (percentage <= 33) return block.percent_colours[0];
  if (percentage <= 67) return block.percent_colours[1];
  if (percentage <= 85) return block.percent_colours[2];
  if (percentage <= 100) return block.percent_colours[3];
  return 0;
}

namespace {
// Maps positions 0..3 in the record's field order. Any other position lands on the highlight
// background, so callers must check the range first.
int32_t& ColourAt(TWordHandling4ColourRec& r, int position) {
  switch (position) {
    case 0:
      return r.text_colour;
    case 1:
      return r.highlighted_text_colour;
    case 2:
      return r.background_colour;
    default:
      return r.highlight_background_colour;
  }
}
}  // namespace

// The result reflects only the addressed slot. It is false when that slot already held the colour,
// even if the spreading step still changes other kinds.
bool SetFourColour(TKeelboxBlock& block, int style, int kind, int position, int32_t colour) {
  if (!ValidStyle(style) || !ValidKind(kind) || position < 0 || position > 3 || colour == kNoColour)
    return false;
  TWordHandling4ColourRec* records = block.four_colours[style];
  int32_t& slot = ColourAt(records[kind], position);
  const bool stored = slot != colour;
  if (stored) slot = colour;
  if ((kind == 0 || kind == 1) && (position == 0 || position == 2)) {
    // Kind 0 carries the text and background of every kind, kind 1 their
    // highlighted forms; kind 1 itself keeps its own (swapped) colours.
    const int target = position + kind;
    // Writes position + kind in each other kind. For example, kind 1 at position 2 sets position 3
    // of kind 0 and of kinds 2 to 11. The source kind was written above, and kind 1 is never a
    // target.
    for (int k = 0; k < kFourColourKinds; ++k) {
      if (k == kind || k == 1) continue;
      int32_t& other = ColourAt(records[k], target);
      if (other != colour) other = colour;
    }
  }
  return stored;
}

// Every style's single colours and four-colour records are rewritten whatever `style` is; only the
// ruler, plot and word-cloud colours follow `style`.
void ResetColours(TKeelboxBlock& block, int style) {
  block.percent_colours[0] = 0;
  block.percent_colours[1] = 0;
  block.percent_colours[2] = 0;
  block.percent_colours[3] = 128;
  block.should_colour_percentages = 1;
  for (int s = 0; s < kColourStyles; ++s) {
    for (int c = 0; c < kSingleColours; ++c) block.single_colours[s][c] = DefaultSingleColour(s, c);
    for (int k = 0; k < kFourColourKinds; ++k) {
      const TWordHandling4ColourRec r = DefaultFourColourRec(s, k);
      TWordHandling4ColourRec& dest = block.four_colours[s][k];
      // The record's two padding bytes stay as they are.
      std::memcpy(&dest, &r, offsetof(TWordHandling4ColourRec, pad_18));
    }
  }
  TRulerPlotWordCloudColoursRec& f = block.ruler_plot_word_cloud;
  f.plot_line = BaseTMSColour(style, BaseColour::PlotLine);
  f.plot_overspill_line = BaseTMSColour(style, BaseColour::PlotOverspillLine);
  f.ruler = BaseTMSColour(style, BaseColour::Ruler);
  static constexpr int32_t kFurther[7] = {0xFF0000, 0x800000, 0xFFFFFF, 0x00008B,
                                          0x008CFF, 0x006400, 0xFFD700};
  for (int i = 0; i < 7; ++i) f.further[i] = kFurther[i];
  f.ruler_segments = 8;
}

}  // namespace keelbox

using namespace keelbox;

namespace {

constexpr size_t kCurrentStyle = offsetof(TKeelboxBlock, current_tms_style);
constexpr size_t kShouldColourPercentages = offsetof(TKeelboxBlock, should_colour_percentages);
constexpr size_t kRulerFeatures = offsetof(TKeelboxBlock, ruler_plot_word_cloud);
constexpr size_t kPercentColours = offsetof(TKeelboxBlock, percent_colours);

// Each style's row holds 14 four-byte colours, 56 bytes, so style 1 colour 3 lies 68 bytes past
// single_colours.
size_t SingleOffset(int style, int c) {
  return offsetof(TKeelboxBlock, single_colours) + 56 * static_cast<size_t>(style) +
         4 * static_cast<size_t>(c);
}
// Records are 20 bytes and there are 12 per style, 240 bytes per row, so style 2 kind 3 starts 480
// + 60 = 540 bytes past four_colours.
size_t FourOffset(int style, int kind) {
  return offsetof(TKeelboxBlock, four_colours) + 240 * static_cast<size_t>(style) +
         20 * static_cast<size_t>(kind);
}
bool ValidSingle(int style, int c) { return ValidStyle(style) && c >= 0 && c < kSingleColours; }
bool ValidRecord(int style, int kind) { return ValidStyle(style) && ValidKind(kind); }

}  // namespace

extern "C" {

KB_EXPORT uint8_t GetCurrentTMSStyle() { return ReadAt<uint8_t>(kCurrentStyle); }

// A style outside 0..12 is refused before any write; otherwise the result is SetIfDifferent's.
KB_EXPORT bool SetCurrentTMSStyle(uint8_t style) {
  return ValidStyle(style) && SetIfDifferent<uint8_t>(kCurrentStyle, style);
}

KB_EXPORT int32_t GetWordHandling1Colour(uint8_t style, uint8_t c) {
  return ValidSingle(style, c) ? ReadAt<int32_t>(SingleOffset(style, c)) : 0;
}

KB_EXPORT bool SetWordHandling1Colour(uint8_t style, uint8_t c, int32_t colour) {
  return ValidSingle(style, c) && colour != kNoColour &&
         SetIfDifferent<int32_t>(SingleOffset(style, c), colour);
}

// Copies all 14 colours, 56 bytes, so `result` must hold 14 int32_t. An invalid style leaves it
// untouched.
KB_EXPORT void GetAllWordHandling1ColourRecsOfStyle(uint8_t style, int32_t* result) {
  if (ValidStyle(style)) CopyOut(SingleOffset(style, 0), result, 4 * kSingleColours);
}

KB_EXPORT void GetAllWordHandling4ColourRecsOfStyle(uint8_t style, TWordHandling4ColourRec* result) {
  if (ValidStyle(style))
    CopyOut(FourOffset(style, 0), result, sizeof(TWordHandling4ColourRec) * kFourColourKinds);
}

// Copies only the first 16 bytes, the four colours in field order without the typefaces; `result`
// must hold four int32_t.
KB_EXPORT void GetWordHandling4ColourRec(uint8_t style, uint8_t kind, int32_t* result) {
  if (ValidRecord(style, kind)) CopyOut(FourOffset(style, kind), result, 16);
}

KB_EXPORT void GetWordHandling4ColourRecAndTypeface(uint8_t style, uint8_t kind,
                                                    TWordHandling4ColourRec* result) {
  if (ValidRecord(style, kind)) CopyOut(FourOffset(style, kind), result, sizeof(TWordHandling4ColourRec));
}

KB_EXPORT bool SetWordHandling4ColourRecAndTypeface(uint8_t style, uint8_t kind,
                                                    const TWordHandling4ColourRec* record) {
  return ValidRecord(style, kind) && record &&
         CopyInIfDifferent(FourOffset(style, kind), record, sizeof(TWordHandling4ColourRec));
}

// Position p is read 4 * p bytes into the record. A position above 3, or an invalid style or kind,
// gives 0.
KB_EXPORT int32_t GetWordHandling4Colour(uint8_t style, uint8_t kind, uint8_t position) {
  if (!ValidRecord(style, kind) || position > 3) return 0;
  return ReadAt<int32_t>(FourOffset(style, kind) + 4 * static_cast<size_t>(position));
}

// Goes through a writable block so that SetFourColour can spread kind 0 and kind 1 changes. It
// returns false when no block is available.
KB_EXPORT bool SetWordHandling4Colour(uint8_t style, uint8_t kind, uint8_t position, int32_t colour) {
  TKeelboxBlock* b = BlockToWrite();
  return b && SetFourColour(*b, style, kind, position, colour);
}

// The typeface bytes sit at offset 16 (first) and 17 (second) in the record; any nonzero `second`
// picks the second.
KB_EXPORT uint8_t GetWordHandling4Typeface(uint8_t style, uint8_t kind, uint8_t second) {
  if (!ValidRecord(style, kind)) return 0;
  return ReadAt<uint8_t>(FourOffset(style, kind) + (second ? 17 : 16));
}

KB_EXPORT bool SetWordHandling4Typeface(uint8_t style, uint8_t kind, uint8_t value, uint8_t second) {
  return ValidRecord(style, kind) &&
         SetIfDifferent<uint8_t>(FourOffset(style, kind) + (second ? 17 : 16), value);
}

KB_EXPORT int32_t GetWordHandling1ColourDEFAULT(uint8_t style, uint8_t c) {
  return ValidStyle(style) ? DefaultSingleColour(style, c) : 0;
}

// The kind is not checked, because DefaultFourColourRec treats kinds outside 1..11 as kind 0. The
// zero-initialised record is copied whole, padding included.
KB_EXPORT void GetWordHandling4ColourRecAndTypefaceDEFAULT(uint8_t style, uint8_t kind,
                                                           TWordHandling4ColourRec* result) {
  if (!ValidStyle(style) || !result) return;
  const TWordHandling4ColourRec r = DefaultFourColourRec(style, kind);
  std::memcpy(result, &r, sizeof r);
}

// The fallback style only affects the ruler, plot and word-cloud colours, since every style's
// other colours are rewritten anyway.
KB_EXPORT bool ResetToDefaultColours(uint8_t style) {
  if (TKeelboxBlock* b = BlockToWrite()) ResetColours(*b, ValidStyle(style) ? style : kDefaultColourStyle);
  return true;
}

KB_EXPORT void GetPercentColourRanges(int32_t* result) { CopyOut(kPercentColours, result, 16); }

// Any nonzero colour turns the switch on before the copy, but all-zero colours never turn it off.
// The result tells only whether the colours changed.
KB_EXPORT bool SetPercentColourRanges(const int32_t* colours) {
  if (!colours) return false;
  int32_t c[4];
  std::memcpy(c, colours, sizeof c);
  if (c[0] != 0 || c[1] != 0 || c[2] != 0 || c[3] != 0) SetShouldColourPercentages(1);
  return CopyInIfDifferent(kPercentColours, c, sizeof c);
}

KB_EXPORT int32_t GetAPercentageColour(uint32_t percentage) {
  const TKeelboxBlock* b = Block();
  return b ? PercentageColour(*b, percentage) : 0;
}

KB_EXPORT uint8_t GetShouldColourPercentages() { return ReadAt<uint8_t>(kShouldColourPercentages); }

KB_EXPORT bool SetShouldColourPercentages(uint8_t value) {
  return SetIfDifferent<uint8_t>(kShouldColourPercentages, value);
}

KB_EXPORT void SetColoursDone() { WriteAt<uint8_t>(offsetof(TKeelboxBlock, colours_done), 1); }

KB_EXPORT void GetRulerPlotWordCloudFeatures(TRulerPlotWordCloudColoursRec* result) {
  CopyOut(kRulerFeatures, result, sizeof(TRulerPlotWordCloudColoursRec));
}

KB_EXPORT bool SetRulerPlotWordCloudFeatures(const TRulerPlotWordCloudColoursRec* record) {
  return record && CopyInIfDifferent(kRulerFeatures, record, sizeof(TRulerPlotWordCloudColoursRec));
}

}  // extern "C"
