#include "runtime/search_stats_counter.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>

#include "platform/char_types.h"
#include "runtime/search_pattern.h"
#include "runtime/word_scanner.h"

namespace rt {

namespace {

// The set bits of x, inline (without the popcnt instruction of later
// processors std::popcount is a library call).
inline int BitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// Sixty-four kinds k[0 .. 64) as bit masks (bit i for k[i]).
struct TKindBits {
  uint64_t start = 0;    // letters and digits: a token may start there
  uint64_t alone = 0;    // kind C1_DEFINED alone: goes on a token that has started
  bool special = false;  // some text marker, keep-list tag or blanked character
};

inline TKindBits KindBits(const uint16_t* k) {
  const __m128i defined = _mm_set1_epi16(static_cast<short>(platform::C1_DEFINED));
  const __m128i letter_test =
      _mm_set1_epi16(static_cast<short>(platform::C1_DEFINED | platform::C1_ALPHA | platform::C1_DIGIT));
  TKindBits b;
  __m128i any = _mm_setzero_si128();
  for (int g = 0; g < 64; g += 16) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + g));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + g + 8));
    any = _mm_or_si128(any, _mm_or_si128(x0, x1));
    // Without the marker and tag bits, defined with a letter or digit bit is
    // above C1_DEFINED alone once the other bits are masked off.
    const __m128i s0 = _mm_cmpgt_epi16(_mm_and_si128(x0, letter_test), defined);
    const __m128i s1 = _mm_cmpgt_epi16(_mm_and_si128(x1, letter_test), defined);
    b.start |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(s0, s1)))) << g;
    const __m128i d0 = _mm_cmpeq_epi16(x0, defined);
    const __m128i d1 = _mm_cmpeq_epi16(x1, defined);
    b.alone |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(d0, d1)))) << g;
  }
  const __m128i special = _mm_set1_epi16(static_cast<short>(kScanMarkerBit | kScanTagBit));
  b.special = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, special), _mm_setzero_si128())) != 0xFFFF;
  return b;
}

// Bit i set where k[i] of k[0 .. 64) is a text marker, tag or blanked character.
inline uint64_t SpecialBits(const uint16_t* k) {
  const __m128i special = _mm_set1_epi16(static_cast<short>(kScanMarkerBit | kScanTagBit));
  const __m128i zero = _mm_setzero_si128();
  uint64_t plain = 0;
  for (int g = 0; g < 64; g += 16) {
    const __m128i p0 = _mm_cmpeq_epi16(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + g)), special), zero);
    const __m128i p1 = _mm_cmpeq_epi16(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + g + 8)), special), zero);
    plain |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(p0, p1)))) << g;
  }
  return ~plain;
}

// Counts the words that start in k[p .. to), sixty-four kinds at a time, up
// to the first text marker, keep-list tag or blanked character; gives where
// it stopped (`to`, that character, or where fewer than 64 kinds are left
// before n). Before such a character every token starts at a letter or
// digit, and the word scanner's rule comes down to this: a token is a run of
// letters, digits and characters of kind C1_DEFINED alone that starts at its
// first letter or digit (those defined alone before it are skipped).
// `in_token` says whether the character before p is in a token: false on the
// way in, as the counter calls it only between tokens. `retry_at` becomes
// one past the last special character of the group of 64 when it stopped at
// one, n when it stopped near the end.
size_t CountPlainWordStarts(const uint16_t* k, size_t p, size_t to, size_t n, bool& in_token, int64_t& words,
                            size_t& retry_at) {
  uint64_t carry = in_token ? 1 : 0;
  int64_t count = 0;
  while (p < to) {
    if (p + 64 > n) {
      retry_at = n;
      break;
    }
    const TKindBits b = KindBits(k + p);
    size_t stop = std::min<size_t>(64, to - p);
    if (b.special) {
      const uint64_t special = SpecialBits(k + p);
      const size_t first = static_cast<size_t>(std::countr_zero(special));
      if (first < stop) {
        stop = first;
        retry_at = p + 64 - static_cast<size_t>(std::countl_zero(special));
      }
    }
    // In a token: its letters and digits, and the runs defined alone that
    // follow one (or go on the token the group starts in).
    uint64_t in = b.start;
    if (b.alone) {
      const uint64_t seed = b.alone & ((b.start << 1) | carry);  // the lowest bit of such a run
      in |= b.alone & ~(b.alone + seed);
    }
    const uint64_t starts = b.start & ~((in << 1) | carry);
    if (stop < 64) {
      count += BitCount(starts & ((uint64_t{1} << stop) - 1));
      if (stop > 0) carry = (in >> (stop - 1)) & 1;
      p += stop;
      break;
    }
    count += BitCount(starts);
    carry = in >> 63;
    p += 64;
  }
  words += count;
  in_token = carry != 0;
  return p;
}

}  // namespace

void TSearchStatsCounter::CloseUnit(int u) {
  s_.unit_end_values[u] = s_.words;
  if (hooks_) {
    const TUnitEndHook* hook = u == 0   ? &hooks_->sentence
                               : u == 1 ? &hooks_->paragraph
                               : u == 2 ? &hooks_->heading
                                        : &hooks_->section;
    if (*hook) (*hook)(s_.units[u], s_.words);
  }
  ++s_.units[u];
  s_.unit_start_words[u] = s_.words;
}

void TSearchStatsCounter::EndUnit(int u) {
  for (int l = 0; l < u; ++l)
    if (s_.words > s_.unit_start_words[l]) CloseUnit(l);
  CloseUnit(u);
}

namespace {

int UnitEndedBy(int32_t marker) {
  switch (marker) {
    case kMarkerSentenceEnd:
      return 0;
    case kMarkerParagraphEnd:
      return 1;
    case kMarkerHeadingEnd:
      return 2;
    case kMarkerSectionEnd:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

// The words are the word scanner's tokens that hold a word, each counted at
// its word's first character, so a hit's word number is the index of its
// token among the words the word list counts; a text marker ends its unit
// where it stands.
void TSearchStatsCounter::AdvanceTo(size_t to_char) {
  const int64_t len = static_cast<int64_t>(n_);
  const int64_t to = std::min(static_cast<int64_t>(to_char), len);
  // What is left of the token cut last.
  if (word_at_ >= 0) {
    if (word_at_ >= to) return;
    ++s_.words;
    word_at_ = -1;
  }
  if (unit_ >= 0) {
    if (marker_at_ >= to) return;
    EndUnit(unit_);
    unit_ = -1;
  }
  while (scan_ < len) {
    if (!token_by_token_ && scan_ >= fast_from_) {
      // Between tokens: plain stretches in groups of 64.
      bool in_token = false;
      int64_t words = 0;
      size_t retry_at = 0;
      const size_t from = static_cast<size_t>(scan_);
      const size_t p =
          CountPlainWordStarts(kinds_, from, static_cast<size_t>(to), n_, in_token, words, retry_at);
      s_.words += static_cast<int32_t>(words);
      scan_ = static_cast<int64_t>(p);
      // Past special characters the groups wait until the scanner has passed
      // the last one of its group.
      if (retry_at > p) fast_from_ = static_cast<int64_t>(retry_at);
      // At `to` between tokens: what follows is counted by a later call.
      if (!in_token && p == static_cast<size_t>(to)) return;
      if (in_token) {
        // A token goes on past the groups: it is cut again from its start
        // and counted then.
        size_t q = p;
        while (q > from && ScanContinuesToken(kinds_[q - 1])) --q;
        while (!ScanStartsToken(kinds_[q])) ++q;
        --s_.words;
        scan_ = static_cast<int64_t>(q);
      }
    }
    TScannedToken tok;
    ScanToken(kinds_, len, scan_, tok);
    if (tok.marker != 0) {
      marker_at_ = scan_ - 1;
      unit_ = UnitEndedBy(tok.marker);
    }
    if (tok.start >= 0 && tok.core_to > tok.core_from) {
      if (tok.core_from >= to) {
        word_at_ = tok.core_from;
        return;
      }
      ++s_.words;
    }
    if (unit_ >= 0) {
      if (marker_at_ >= to) return;
      EndUnit(unit_);
      unit_ = -1;
    }
  }
}

}  // namespace rt
