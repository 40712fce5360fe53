// UTF-8 <-> UTF-16 conversion for paths and texts at the edges of the system.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// ToUtf8 in short, for the many paths given to the platform as UTF-8.
inline std::string U8(std::u16string_view text) { return ToUtf8(text); }

// Length of a NUL-terminated UTF-16 text; a null pointer counts as empty.
size_t U16Length(const char16_t* text);
// A NUL-terminated UTF-16 text as a string; a null pointer gives an empty one.
std::u16string U16FromPtr(const char16_t* text);
// A NUL-ended text of at most `max_units` UTF-16 units in a packed record,
// which may sit at any address: the units are copied, not read in place.
std::u16string U16FromFixed(const void* units, size_t max_units);
// Appends the UTF-8 form of one code point (at most U+10FFFF).
void AppendUtf8(char32_t c, std::string& out);

// Scans over long UTF-16 texts (or their per-unit kinds) eight units at a
// time (SSE2): a group is tested whole and the first match in it found from
// the group's mask. Each answers the index of the first match in [from, to),
// or `to` when there is none.
namespace unit_search {
constexpr uint64_t kLow = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
// Non-zero when one of the four 16-bit lanes of v is zero.
inline uint64_t HasZeroLane(uint64_t v) { return (v - kLow) & ~v & kHigh; }
inline uint64_t Load4(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline __m128i Load8(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
// Index of the first unit whose two mask bits are set.
inline size_t FirstLane(int mask) {
  return static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1;
}
}  // namespace unit_search

// The first unit equal to `a` or to `b`.
inline size_t FindEitherUnit(const char16_t* text, size_t from, size_t to, char16_t a, char16_t b) {
  using namespace unit_search;
  const __m128i va = _mm_set1_epi16(static_cast<short>(a)), vb = _mm_set1_epi16(static_cast<short>(b));
  size_t i = from;
  for (; i + 8 <= to; i += 8) {
    const __m128i x = Load8(text + i);
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, va), _mm_cmpeq_epi16(x, vb)));
    if (mask) return i + FirstLane(mask);
  }
  for (; i < to; ++i)
    if (text[i] == a || text[i] == b) return i;
  return to;
}

inline size_t FindUnit(const char16_t* text, size_t from, size_t to, char16_t c) {
  return FindEitherUnit(text, from, to, c, c);
}

// The first kind with any of `bits` set.
inline size_t FindKindWithBits(const uint16_t* kinds, size_t from, size_t to, uint16_t bits) {
  using namespace unit_search;
  const __m128i vbits = _mm_set1_epi16(static_cast<short>(bits)), zero = _mm_setzero_si128();
  size_t i = from;
  for (; i + 8 <= to; i += 8) {
    const int none = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(Load8(kinds + i), vbits), zero));
    if (none != 0xFFFF) return i + FirstLane(~none & 0xFFFF);
  }
  for (; i < to; ++i)
    if (kinds[i] & bits) return i;
  return to;
}

}  // namespace platform
CV_RT_END
