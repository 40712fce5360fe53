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
