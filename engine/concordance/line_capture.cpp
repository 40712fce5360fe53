/*
 * Implements the line-capture routines over raw character and kind arrays; each public entry point
 * that takes void* and a wide flag dispatches to a template instantiated for uint8_t or char16_t
 * characters. MarkKindRunsInLine prepares a line before CopyBufferStretchToLine cleans it: runs it
 * does not keep get the fill character, and a fill of 1 is what the copy drops. The walks move the
 * caller's index n in place and leave the last tag in a caller-owned TCaptureScratch, so a caller
 * alternates word and gap walks along a line.
 */
#include "engine/concordance/line_capture.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace cv {
namespace {

// First widens start back over the run touching the hit, then scans runs left to right. Example:
// kinds L L B B L L L B with hit 4, length 3 gives start 2, so 2..3 are kept; the run at 7 begins
// at hit_end 7, outside [2,7), so it is filled.
template <typename Ch>
void MarkRuns(int32_t hit_start, Ch* chars, uint16_t* kinds, uint16_t value, Ch fill, int32_t hit_length,
              int32_t count) {
  if (count <= 0) return;
  int32_t start = hit_start;
  while (start > 0 && start - 1 < count && kinds[start - 1] == value) kinds[--start] = kKindKeptBlankRun;
  const int32_t hit_end = hit_start + hit_length;
  int32_t i = 0;
  while (i < count) {
    while (i < count && kinds[i] != value) ++i;
    if (i >= count) break;
    // A run that begins inside the span is kept whole, even where it runs past hit_end.
    if (i >= start && i < hit_end) {
      while (i < count && kinds[i] == value) kinds[i++] = kKindKeptBlankRun;
    } else {
      // A run before start stops filling at start, so the kept span is never overwritten.
      const int32_t limit = i < start ? start : count;
      while (i < limit && kinds[i] == value) chars[i++] = fill;
    }
  }
}

// Whether the 16 characters from b are all from 32 up with no blank after a
// blank (the one before b being `last`, the character last stored). b[-1]
// may be read when has_before.
template <typename Ch>
bool BlockIsPlain(const Ch* b, Ch last, bool has_before) {
  (void)has_before;
  // The first character is checked against last, the character last stored, because dropped fill
  // characters or collapsed blanks can make it differ from the source character before b.
  bool bad = b[0] < 32 || (b[0] == static_cast<Ch>(' ') && last == static_cast<Ch>(' '));
  for (int32_t j = 1; j < 16; ++j)
    bad |= (b[j] < 32) | ((b[j] == static_cast<Ch>(' ')) & (b[j - 1] == static_cast<Ch>(' ')));
  return !bad;
}

// The same over UTF-16 with 8-lane vectors, two at a time: the characters
// and the ones before them compared at once.
template <>
bool BlockIsPlain<char16_t>(const char16_t* b, char16_t last, bool has_before) {
  // The vector path compares each lane with its source predecessor, which matches the scalar rule
  // only when b[-1] is the stored last. The fallback goes through uint16_t because calling the
  // char16_t version would re-enter this specialization.
  if (!has_before || b[-1] != last)
    return BlockIsPlain<uint16_t>(reinterpret_cast<const uint16_t*>(b), last, false);
  typedef uint16_t V __attribute__((vector_size(16)));
  V cur0, cur1, prev0, prev1;
  std::memcpy(&cur0, b, sizeof cur0);
  std::memcpy(&cur1, b + 8, sizeof cur1);
  // Loading from b - 1 and b + 7 lines each lane up with the character before it.
  std::memcpy(&prev0, b - 1, sizeof prev0);
  std::memcpy(&prev1, b + 7, sizeof prev1);
  const V lo = {32, 32, 32, 32, 32, 32, 32, 32};
  const V bad = (V)(cur0 < lo) | (V)(cur1 < lo) | ((V)(cur0 == lo) & (V)(prev0 == lo)) |
                ((V)(cur1 == lo) & (V)(prev1 == lo));
  // Each lane of a vector comparison is all ones when true, so any set bit in the 16-byte mask
  // marks a bad character.
  uint64_t halves[2];
  std::memcpy(halves, &bad, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

// Copies in three calls of copy_to: before the hit, the hit itself (always one character at a
// time, counting gaps and noting hit_pos), and after it. A false return from any call skips the
// rest.
template <typename Ch>
int32_t CopyStretch(int32_t hit_start, int32_t hit_end, const Ch* src, Ch* dst, uint16_t& gap_count,
                    const uint16_t* kinds, int32_t kinds_length, uint16_t* dst_kinds, int32_t count,
                    int32_t* written) {
  constexpr bool kWide = sizeof(Ch) == 2;
  int32_t hit_pos = -1;
  gap_count = 0;
  Ch last = 0;
  int32_t w = 0;
  int32_t i = 0;
  // Reading stops at whichever ends first, the count or the valid kinds.
  const int32_t end = std::min(count, kinds_length);
  // Copies from i up to `to`; false when a 0 character ended the text. The
  // hit's own stretch also counts its gaps and notes where it begins.
  // Outside the hit a block of characters that are all from 32 up with no
  // blank after a blank is stored as it stands; any other block goes a
  // character at a time. Copying forwards at w <= i is safe in place.
  constexpr int32_t kBlock = 16;
  auto copy_to = [&](int32_t to, auto in_hit) {
    while (i < to) {
      int32_t block_end = to;
      // in_hit is std::true_type or std::false_type, so the block path and the hit bookkeeping are
      // chosen at compile time.
      if constexpr (!decltype(in_hit)::value) {
        if (i + kBlock <= to) {
          const Ch* b = src + i;
          // has_before is i > 0, since b[-1] exists only past the start.
          if (BlockIsPlain(b, last, i > 0)) {
            // Loaded whole before it is stored, so an overlap in place is safe.
            std::memmove(dst + w, b, sizeof(Ch) * kBlock);
            std::memmove(dst_kinds + w, kinds + i, 2 * kBlock);
            w += kBlock;
            i += kBlock;
            last = b[kBlock - 1];
            continue;
          }
          // If the block is not plain, only these 16 characters go one at a time, and the block
          // test resumes after them.
          block_end = i + kBlock;
        }
      }
      for (; i < block_end; ++i) {
        const uint16_t k = kinds[i];
        if constexpr (decltype(in_hit)::value) {
          if (k & kKindGap) ++gap_count;
          // hit_pos is set before the character can be dropped. For "ab\x01cd" with the hit at
          // 2..4, the dropped fill still yields 2, the index of the next stored character.
          if (hit_pos < 0) hit_pos = w;
        }
        Ch c = src[i];
        if (c <= 32) {
          if (c == 0) return false;
          if (c == 1) continue;
          if (c == 25) {
            c = static_cast<Ch>('<');
          } else if (c == 24) {
            c = static_cast<Ch>('>');
          } else if (k > 0x8800) {
            c = static_cast<Ch>(' ');
          } else {
            // A collapsible blank after a stored blank is dropped, so "a  b" becomes "a b".
            if (last == static_cast<Ch>(' ')) continue;
            c = static_cast<Ch>(' ');
          }
        }
        dst_kinds[w] = k;
        dst[w++] = c;
        last = c;
      }
    }
    return true;
  };
  // The clamps keep 0 <= hit_from <= hit_to <= end. For a hit at 5..7 over 3 characters, both
  // become 3, hit_pos stays -1, and 0 is returned.
  const int32_t hit_from = std::clamp(hit_start, 0, std::max(end, 0));
  const int32_t hit_to = std::clamp(hit_end, hit_from, std::max(end, 0));
  if (copy_to(hit_from, std::false_type{}) && copy_to(hit_to, std::true_type{}))
    copy_to(end, std::false_type{});
  if constexpr (kWide) {
    dst[w++] = u' ';
    dst[w++] = u' ';
    dst[w] = 0;
  } else {
    while (w < i) dst[w++] = static_cast<Ch>(' ');
    dst[w] = 0;
  }
  if (written) *written = w;
  return hit_pos < 0 ? 0 : hit_pos;
}

inline uint16_t KindAt(const uint16_t* kinds, int32_t length, int32_t n) { return n < length ? kinds[n] : 0; }

}  // namespace

uint8_t MarkerCodeToLevel(uint16_t kind) {
  // Only the low 11 bits are the marker code; the 0x8000 bit is ignored here.
  switch (kind & kTagNumberMask) {
    case 15:
      return 2;
    case 17:
      return 3;
    case 19:
      return 4;
    case 21:
      return 5;
    default:
      return 0;
  }
}

int32_t CopyCharsAndKinds(const uint16_t* source_kinds, uint16_t* dest_kinds, const void* source_chars,
                          void* dest_chars, int32_t count, bool wide) {
  if (count <= 0) return count;
  // memmove tolerates overlapping source and destination arrays.
  std::memmove(dest_kinds, source_kinds, static_cast<size_t>(count) * 2);
  std::memmove(dest_chars, source_chars, static_cast<size_t>(count) * (wide ? 2 : 1));
  return count;
}

void MarkKindRunsInLine(int32_t hit_start, void* chars, uint16_t* kinds, uint16_t kind_value,
                        uint16_t fill_char, int32_t hit_length, int32_t count, bool wide) {
  if (wide)
    MarkRuns(hit_start, static_cast<char16_t*>(chars), kinds, kind_value, static_cast<char16_t>(fill_char),
             hit_length, count);
  else
    MarkRuns(hit_start, static_cast<uint8_t*>(chars), kinds, kind_value, static_cast<uint8_t>(fill_char),
             hit_length, count);
}

int32_t CopyBufferStretchToLine(int32_t hit_start, int32_t hit_end, const void* source, void* dest,
                                uint16_t& gap_count, const uint16_t* kinds, int32_t kinds_length,
                                uint16_t* dest_kinds, int32_t count, bool wide, int32_t* written) {
  if (wide)
    return CopyStretch(hit_start, hit_end, static_cast<const char16_t*>(source), static_cast<char16_t*>(dest),
                       gap_count, kinds, kinds_length, dest_kinds, count, written);
  return CopyStretch(hit_start, hit_end, static_cast<const uint8_t*>(source), static_cast<uint8_t*>(dest),
                     gap_count, kinds, kinds_length, dest_kinds, count, written);
}

// The tag state is reset first. The walk accepts tag characters of one number only; a different
// number sets second_tag and leaves n on that character.
int32_t CountBackOverWordKinds(const uint16_t* kinds, int32_t& n, int32_t& tags, TCaptureScratch& scratch) {
  scratch.current_tag = 0;
  scratch.second_tag = 0;
  int32_t result = 0;
  tags = 0;
  while (n >= 0) {
    const uint16_t k = kinds[n];
    if (IsMarkerKind(k)) break;
    if (IsTagKind(k)) {
      scratch.second_tag = 0;
      const uint16_t tag = k & kTagNumberMask;
      if (scratch.current_tag == 0 || tag == scratch.current_tag) {
        scratch.current_tag = tag;
        ++tags;
      } else {
        scratch.second_tag = 1;
        break;
      }
    } else if (IsWordKind(k)) {
      ++result;
    } else {
      break;
    }
    // The check on 0 comes before the decrement, so kinds[-1] is never read and n reports -1 past
    // the start.
    if (n == 0) {
      n = -1;
      break;
    }
    --n;
  }
  return result;
}

int32_t CountForwardOverWordKinds(const uint16_t* kinds, int32_t length, int32_t& n, int32_t& tags) {
  int32_t result = 0;
  tags = 0;
  while (n >= 0) {
    // KindAt reads a kind at or past length as 0, which stops the walk.
    const uint16_t k = KindAt(kinds, length, n);
    if (k == 0 || IsMarkerKind(k)) break;
    if (IsTagKind(k))
      ++tags;
    else if (!IsWordKind(k))
      break;
    // Tag characters count in result as well, so result is the number of characters walked.
    ++n;
    ++result;
  }
  return result;
}

uint8_t ForwardBoundaryLevel(const uint16_t* kinds, int32_t length, int32_t& n, uint8_t& at_end,
                             TCaptureScratch& scratch) {
  scratch.current_tag = 0;
  uint8_t level = 0;
  while (n >= 0) {
    const uint16_t k = KindAt(kinds, length, n);
    if (IsMarkerKind(k)) {
      const uint8_t l = MarkerCodeToLevel(k);
      if (l > level) level = l;
    } else if (IsTagKind(k)) {
      scratch.current_tag = k & kTagNumberMask;
    } else {
      if ((k & kKindPunctuation) && level < 1) level = 1;
      if (IsWordKind(k)) break;
    }
    // A 0 kind stops the walk with n left on it (n equals length when the kinds ran out) and
    // at_end set.
    if (k == 0) {
      at_end = 1;
      break;
    }
    ++n;
  }
  return level;
}

uint8_t BackwardBoundaryLevel(const uint16_t* kinds, int32_t& n, uint8_t& at_start,
                              TCaptureScratch& scratch) {
  uint8_t level = 0;
  // With n already before the start, no kind is read.
  if (n < 0) {
    at_start = 1;
    return level;
  }
  for (;;) {
    const uint16_t k = kinds[n];
    if (IsMarkerKind(k)) {
      const uint8_t l = MarkerCodeToLevel(k);
      if (l > level) level = l;
    } else if (IsTagKind(k)) {
      scratch.current_tag = k & kTagNumberMask;
    } else {
      if ((k & kKindPunctuation) && level < 1) level = 1;
      // The stopping word leaves n on that word's last character, and at_start is not set even
      // when it is index 0.
      if (IsWordKind(k)) break;
    }
    if (n == 0) {
      at_start = 1;
      break;
    }
    --n;
  }
  return level;
}

}  // namespace cv
