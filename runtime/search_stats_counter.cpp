#include "runtime/search_stats_counter.h"

#include <emmintrin.h>

#include <algorithm>

#include "platform/char_types.h"
#include "runtime/search_pattern.h"
#include "runtime/word_scanner.h"

namespace rt {

namespace {

// Counts the words that start in k[p .. to), eight kinds at a time, over
// groups of eight with no text marker, keep-list tag or blanked character;
// stops at the first other group or where fewer than eight are left. Gives
// where it stopped. There every token starts at a letter or digit, and the
// word scanner's rule comes down to this: a token is a run of letters,
// digits and characters of kind C1_DEFINED alone that starts at its first
// letter or digit (those defined alone before it are skipped). `in_token`
// says whether the character before p is in a token: false on the way in,
// as the counter calls it only where the scanner stopped between tokens.
size_t CountPlainWordStarts(const uint16_t* k, size_t p, size_t to, bool& in_token, int64_t& words) {
  if (p + 8 > to) return p;
  const __m128i zero = _mm_setzero_si128();
  const __m128i special = _mm_set1_epi16(static_cast<short>(kScanMarkerBit | kScanTagBit));
  const __m128i defined = _mm_set1_epi16(static_cast<short>(platform::C1_DEFINED));
  const __m128i letter_or_digit = _mm_set1_epi16(static_cast<short>(platform::C1_ALPHA | platform::C1_DIGIT));
  const __m128i ones = _mm_set1_epi16(1);
  __m128i carry = in_token ? _mm_cvtsi32_si128(0xFFFF) : zero;  // lane 0: the last character was in a token
  int64_t total = 0;
  bool stopped = false;
  while (!stopped && p + 8 <= to) {
    // Per lane, the starts counted; a lane gains at most one per group.
    __m128i acc = zero;
    const size_t stop = std::min(to, p + 8 * size_t{0x7FFF});
    for (; p + 8 <= stop; p += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + p));
      const __m128i plain = _mm_cmpeq_epi16(_mm_and_si128(x, special), zero);
      const __m128i alone = _mm_cmpeq_epi16(x, defined);
      if (_mm_movemask_epi8(_mm_andnot_si128(alone, plain)) != 0xFFFF) {
        if (_mm_movemask_epi8(plain) != 0xFFFF) {
          stopped = true;
          break;
        }
        // Characters defined alone go on a token only once it has started.
        bool in = _mm_cvtsi128_si32(carry) & 1;
        for (size_t i = p; i < p + 8; ++i) {
          const uint16_t c = k[i];
          if ((c & platform::C1_DEFINED) && (c & (platform::C1_ALPHA | platform::C1_DIGIT))) {
            total += !in;
            in = true;
          } else if (c != platform::C1_DEFINED) {
            in = false;
          }
        }
        carry = in ? _mm_cvtsi32_si128(0xFFFF) : zero;
        continue;
      }
      // Letters and digits: a start where the character before is none.
      const __m128i start = _mm_andnot_si128(
          _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(x, defined), zero),
                       _mm_cmpeq_epi16(_mm_and_si128(x, letter_or_digit), zero)),
          _mm_cmpeq_epi16(zero, zero));
      acc = _mm_sub_epi16(acc, _mm_andnot_si128(_mm_or_si128(_mm_slli_si128(start, 2), carry), start));
      carry = _mm_srli_si128(start, 14);
    }
    alignas(16) int32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), _mm_madd_epi16(acc, ones));
    total += static_cast<int64_t>(lane[0]) + lane[1] + lane[2] + lane[3];
  }
  words += total;
  in_token = _mm_cvtsi128_si32(carry) & 1;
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
    if (!token_by_token_) {
      // Between tokens: plain stretches in groups of eight.
      bool in_token = false;
      int64_t words = 0;
      const size_t from = static_cast<size_t>(scan_);
      const size_t p = CountPlainWordStarts(kinds_, from, static_cast<size_t>(to), in_token, words);
      s_.words += static_cast<int32_t>(words);
      scan_ = static_cast<int64_t>(p);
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
