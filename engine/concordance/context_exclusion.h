// Context-word and exclusion tests of a concordance hit, and the spans they
// use. Before a hit becomes a line, the exclusion words must be absent from
// a window of the captured line around the hit and the context words (the
// search word's own, else the run's) present in it; the window runs over the
// word positions of the line and stops at a boundary of the level the
// settings name. The context words found are recorded in the line at their
// word positions (R1 = 51, L1 = 49).
//
// The tests themselves are operations of the concordance buffer processor
// (TConcordBufferProcessor::ContextTestsPassed); this header holds what they
// compute from plain values, so it can be checked on its own.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "engine/concordance/concord_base.h"

namespace cv {

// Two word positions: the leftmost and the rightmost of a span.
struct TColloc_span {
  uint8_t left = kHitPosition;
  uint8_t right = kHitPosition;
  bool operator==(const TColloc_span&) const = default;
};

// The positions of a span of `left_words` words left and `right_words` words
// right of the hit (each cut to what a line holds).
TColloc_span CollocSpan(int32_t left_words, int32_t right_words);
inline uint8_t MinSpan(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline uint8_t MaxSpan(uint8_t a, uint8_t b) { return a > b ? a : b; }
// As a 16-bit value: low byte left, high byte right.
inline int32_t SpanAsWord(TColloc_span s) { return s.left | (s.right << 8); }

// The stretch of a line searched for context or exclusion words.
struct TContextWindow {
  int32_t lo = kHitPosition;  // the positions it covers after the stop-at pull-in
  int32_t hi = kHitPosition;
  int32_t from = 0;        // first character in the line
  int32_t length = 0;      // characters from `from`
  int32_t hit_offset = 0;  // the hit's first character in the window text
};

// The window over positions lo..hi of a line (midpoint the hit's first
// character, line_length characters): with stop_at above 0 pulled in to the
// first boundary of at least that level on each side of the hit; then from 2
// characters before position lo's word to 2 characters after position hi's
// word, kept inside the line.
TContextWindow ContextSearchWindow(int32_t line_length, int32_t midpoint,
                                   const std::array<TSortInfoRec, kLinePositions>& positions, int32_t lo,
                                   int32_t hi, uint8_t stop_at);

// The word position of a word found at `found_start` (a character of the
// line): the position whose word starts there, else counted by word ends
// between the hit and it over `kinds` (len of them).
int32_t FoundWordPosition(const std::array<TSortInfoRec, kLinePositions>& positions, int32_t midpoint,
                          int32_t found_start, const uint16_t* kinds, int32_t len);

}  // namespace cv
