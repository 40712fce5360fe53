// The word scanner: the one place that cuts the words of a prepared buffer
// off its character kinds. The word-list tree counts the words it cuts, and
// the search engine lets a hit start and end only where one of them starts
// or ends, so that a word's frequency in a word list and the number of its
// concordance lines agree.
//
// The kinds are those of the text preparation (runtime/char_kinds.h):
// allowed characters inside words ("don't", "loving-kindness") and "." or ","
// inside numbers are already C1_DEFINED there, so they continue a word here.
//
// Rules, over kinds k[0 .. len):
// - A token starts at a defined letter or digit, or at a character of a
//   keep-list tag (0x801 .. 0xFFF). Text markers (0x8800 + code) end the scan;
//   everything else before a start is skipped, also blanked characters (0x800)
//   and characters of kind C1_DEFINED alone.
// - A token goes on over defined letters and digits, characters of kind
//   C1_DEFINED alone, keep-list tag characters and blanked characters; any
//   other kind (blank, punctuation, control, a marker, 0) ends it.
// - The word of a token ends at its first blanked character: the rest of the
//   token is no word of its own. Keep-list tag characters at either end of
//   what is left are the word's tag, not the word.
// - A token with a digit is a number.
// Length limits, numbers and tags are then the word list's business; they
// change how a word is counted, not where it stands.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/char_types.h"
#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

inline constexpr uint16_t kScanMarkerBit = 0x8000;  // text marker: 0x8800 + code (0x8800 alone is skipped)
inline constexpr uint16_t kScanTagBit = 0x0800;     // 0x800 blanked; 0x801 .. a keep-list tag's characters

// A character that goes on a token.
inline bool ScanContinuesToken(uint16_t c) {
  if (c & kScanMarkerBit) return false;
  if (c & kScanTagBit) return true;
  return (c & platform::C1_DEFINED) &&
         ((c & (platform::C1_ALPHA | platform::C1_DIGIT)) || c == platform::C1_DEFINED);
}

// A character that starts a token.
inline bool ScanStartsToken(uint16_t c) {
  if (c & kScanMarkerBit) return false;
  if (c & kScanTagBit) return c != kScanTagBit;
  return (c & platform::C1_DEFINED) && (c & (platform::C1_ALPHA | platform::C1_DIGIT));
}

// One token as cut by ScanToken.
struct TScannedToken {
  int64_t start = -1;        // its first character; -1 when the scan met a marker or the end first
  int64_t end = 0;           // one past its last character (the character that ended it)
  int64_t first_blank = -1;  // its first blanked character; -1 when none
  int64_t core_from = 0;     // the word: [core_from, core_to), without the tag characters
  int64_t core_to = 0;       //   at its ends and before the first blanked character
  int32_t tag_chars = 0;     // keep-list tag characters before the first blanked one
  uint16_t tag_number = 0;   // keep-list tag at the word's start, 0 when none
  bool digit = false;        // the token holds a digit: a number
  bool punct_after = false;  // the character that ended it is punctuation
  int32_t marker = 0;        // code of the text marker that ended the scan, 0 when none
};

// Cuts the next token from k[p .. len). On return p is one past the character
// that ended the scan (the token's end, a marker, or len). The caller goes on
// while p < len.
inline void ScanToken(const uint16_t* k, int64_t len, int64_t& p, TScannedToken& tok) {
  int32_t t = 0, t_before_blank = 0;
  int64_t first_blank = -1;
  bool digit = false;
  uint16_t tag_number = 0;
  int64_t start = -1;
  int32_t m = 0;
  bool punct_after = false;
  // The token's start.
  while (p < len) {
    const uint16_t c = k[p];
    if (c & kScanMarkerBit) {
      if (c == 0x8800) {
        ++p;
        continue;
      }
      m = c & 0x7FF;
      break;
    }
    if (c & kScanTagBit) {
      if (c == kScanTagBit) {
        ++p;
        continue;
      }
      tag_number = static_cast<uint16_t>(c & 0x7FF);
      t = 1;
      start = p;
      break;
    }
    if ((c & platform::C1_DEFINED) && (c & (platform::C1_DIGIT | platform::C1_ALPHA))) {
      digit = (c & platform::C1_DIGIT) != 0;
      start = p;
      break;
    }
    ++p;
  }
  if (start >= 0) {
    t_before_blank = t;
    ++p;
    while (true) {
      // Letters without a digit, the bulk of a word: one test each.
      constexpr uint16_t kPlainLetter = platform::C1_DEFINED | platform::C1_ALPHA;
      constexpr uint16_t kLetterTest = kScanMarkerBit | kScanTagBit | kPlainLetter | platform::C1_DIGIT;
      while (p < len && (k[p] & kLetterTest) == kPlainLetter) ++p;
      const uint16_t c = p < len ? k[p] : 0;
      if (c & kScanMarkerBit) {
        m = c & 0x7FF;
        break;
      }
      if (c & kScanTagBit) {
        if (c == kScanTagBit) {
          if (first_blank < 0) first_blank = p;
        } else {
          ++t;
          if (first_blank < 0) ++t_before_blank;
        }
        ++p;
        continue;
      }
      if (c & platform::C1_DEFINED) {
        if (c & platform::C1_DIGIT) digit = true;
        if ((c & (platform::C1_ALPHA | platform::C1_DIGIT)) || c == platform::C1_DEFINED) {
          ++p;
          continue;
        }
      }
      punct_after = (c & platform::C1_PUNCT) != 0;
      break;
    }
  }
  tok.start = start;
  tok.marker = m;
  tok.punct_after = punct_after;
  // Past the character that ended the scan.
  ++p;
  if (start < 0) return;
  const int64_t end = p - 1 < len ? p - 1 : len;
  const int64_t cut_end = first_blank >= 0 ? first_blank : end;
  int64_t core_from = start, core_to = cut_end;
  if (t > 0) {  // keep-list tag characters to take off the word's ends
    while (core_from < core_to && (k[core_from] & kScanTagBit) && k[core_from] != kScanTagBit) ++core_from;
    while (core_to > core_from && (k[core_to - 1] & kScanTagBit) && k[core_to - 1] != kScanTagBit) --core_to;
  }
  tok.end = end;
  tok.first_blank = first_blank;
  tok.core_from = core_from;
  tok.core_to = core_to;
  tok.tag_chars = first_blank >= 0 ? t_before_blank : t;
  tok.tag_number = tag_number;
  tok.digit = digit;
}

// True when the boundary b (between characters b - 1 and b of k[0 .. n))
// falls inside a token and is neither the start nor the end of its word: a
// search hit may neither start nor end there. Two tests unless both
// neighbours go on a token; then the token is cut again from its start.
bool ScanBoundaryInsideToken(const uint16_t* k, size_t n, size_t b);
inline bool ScanBoundaryInsideWord(const uint16_t* k, size_t n, size_t b) {
  if (b == 0 || b >= n || !ScanContinuesToken(k[b - 1]) || !ScanContinuesToken(k[b])) return false;
  return ScanBoundaryInsideToken(k, n, b);
}

}  // namespace rt
CV_RT_END
