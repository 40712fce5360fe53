// Colour sets of the settings block: 13 colour styles, each with 14 single
// colours and 12 four-colour records, the four percentage colours and the
// ruler, plot and word-cloud colours.
//
// The operations work on a block given by reference, so that the exports
// and the defaults share them. Colours are 0x00BBGGRR; kNoColour means no
// colour and is never stored by a colour setter.
#pragma once
#include <cstdint>

#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace keelbox {

inline constexpr int32_t kNoColour = 0x1FFFFFFF;
inline constexpr int kDefaultColourStyle = 7;

// Base colours of a style, one per role.
enum class BaseColour {
  // single colours 0..13, in their order
  TimelineHitsLine,
  TimelineHitsBlob,
  TimelineHitsPeakBlob,
  TimelinePer1000LineBlob,
  TimelineQuantityBlob,
  TimelineQuantityFill,
  TimelineQuantityPeakFill,
  TimelineYearDivider,
  TimelineHorizDivider,
  SortTriangle,
  WontFit,
  GradientBackgroundLight,
  GradientBackgroundDark,
  UnusedBackground,
  // four-colour records
  Text,
  HighlightedText,
  Background,
  HighlightBackground,
  TextTags,
  TextSearchWord,
  TextMainSort,
  TextSecondSort,
  TextThirdSort,
  TextContextWord,
  TextDeleted,
  TextMostFrequent,
  TextViewTextKws,
  BackgroundViewTextKws,
  TextViewText,
  BackgroundViewText,
  // ruler and plots
  PlotLine,
  PlotOverspillLine,
  Ruler,
};

// The base colour of a role in a style; a style outside 0..12 uses style 0.
int32_t BaseTMSColour(int style, BaseColour role);
// The system's window-text colour.
int32_t WindowTextColour();

// Default single colour c (0..13) of a style; 0 for any other c.
int32_t DefaultSingleColour(int style, int c);
// Default four-colour record of a kind in a style (a kind above 11 is
// treated as kind 0).
TWordHandling4ColourRec DefaultFourColourRec(int style, int kind);

bool ValidStyle(int style);
bool ValidKind(int kind);

// The colour of the percentage range that holds `percentage`; 0 above 100.
int32_t PercentageColour(const TKeelboxBlock& block, uint32_t percentage);

// Stores `colour` at (style, kind, position) unless it is kNoColour or the
// stored one, and spreads it to the other kinds of the style for kinds 0 and
// 1 at positions 0 and 2; a refused colour is written nowhere. True when the
// record (style, kind) changed. Indices out of range change nothing.
bool SetFourColour(TKeelboxBlock& block, int style, int kind, int position, int32_t colour);

// Rewrites all colours of all styles, the percentage colours (switch on) and
// the ruler, plot and word-cloud colours of `style`.
void ResetColours(TKeelboxBlock& block, int style);

}  // namespace keelbox

// Exports. Style 0..12, single colour 0..13, kind 0..11, position 0..3; an
// index outside its range reads 0, writes nothing and returns false, and
// leaves a result buffer untouched.
extern "C" {
KB_EXPORT uint8_t GetCurrentTMSStyle();
KB_EXPORT bool SetCurrentTMSStyle(uint8_t style);  // false for a style above 12
KB_EXPORT int32_t GetWordHandling1Colour(uint8_t style, uint8_t c);
KB_EXPORT bool SetWordHandling1Colour(uint8_t style, uint8_t c, int32_t colour);
KB_EXPORT void GetAllWordHandling1ColourRecsOfStyle(uint8_t style, int32_t* result);  // 14 colours
KB_EXPORT void GetAllWordHandling4ColourRecsOfStyle(uint8_t style,
                                                    keelbox::TWordHandling4ColourRec* result);  // 12 records
KB_EXPORT void GetWordHandling4ColourRec(uint8_t style, uint8_t kind, int32_t* result);         // 4 colours
KB_EXPORT void GetWordHandling4ColourRecAndTypeface(uint8_t style, uint8_t kind,
                                                    keelbox::TWordHandling4ColourRec* result);
KB_EXPORT bool SetWordHandling4ColourRecAndTypeface(uint8_t style, uint8_t kind,
                                                    const keelbox::TWordHandling4ColourRec* record);
KB_EXPORT int32_t GetWordHandling4Colour(uint8_t style, uint8_t kind, uint8_t position);
KB_EXPORT bool SetWordHandling4Colour(uint8_t style, uint8_t kind, uint8_t position, int32_t colour);
// Typeface byte B when `second` is true, A otherwise.
KB_EXPORT uint8_t GetWordHandling4Typeface(uint8_t style, uint8_t kind, uint8_t second);
KB_EXPORT bool SetWordHandling4Typeface(uint8_t style, uint8_t kind, uint8_t value, uint8_t second);
KB_EXPORT int32_t GetWordHandling1ColourDEFAULT(uint8_t style, uint8_t c);
// A kind above 11 gives the record of kind 0.
KB_EXPORT void GetWordHandling4ColourRecAndTypefaceDEFAULT(uint8_t style, uint8_t kind,
                                                           keelbox::TWordHandling4ColourRec* result);
// A style above 12 takes the ruler, plot and word-cloud colours of style 7.
KB_EXPORT bool ResetToDefaultColours(uint8_t style);
KB_EXPORT void GetPercentColourRanges(int32_t* result);         // 4 colours
KB_EXPORT bool SetPercentColourRanges(const int32_t* colours);  // 4 colours
KB_EXPORT int32_t GetAPercentageColour(uint32_t percentage);
KB_EXPORT uint8_t GetShouldColourPercentages();
KB_EXPORT bool SetShouldColourPercentages(uint8_t value);
KB_EXPORT void SetColoursDone();  // stores 1
KB_EXPORT void GetRulerPlotWordCloudFeatures(keelbox::TRulerPlotWordCloudColoursRec* result);
KB_EXPORT bool SetRulerPlotWordCloudFeatures(const keelbox::TRulerPlotWordCloudColoursRec* record);
}
