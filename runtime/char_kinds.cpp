/*
 * Turns text into one CT_CTYPE1 kind per character or byte, then rewrites chosen kinds in place so
 * the word loop keeps allowed characters and number separators inside words. GetStringTypeExNT2000
 * fills the kinds: from a cached 256-entry table for single-byte code pages, and by decoding
 * character by character for multibyte ones. HandleMiddleChars and HandleMiddleCharsInNumbers then
 * edit those kinds through the shared MiddleChars and NumberSeparators passes. Their ...At
 * variants visit only the positions a TPunctPositions collected earlier from the kinds.
 * CheckForCurlyApostrophes widens an allowed set before it is passed in.
 */
#include "runtime/char_kinds.h"

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/process_state.h"

namespace rt {
namespace {

using platform::C1_ALPHA;
using platform::C1_DEFINED;
using platform::C1_DIGIT;

using ByteKinds = std::array<uint16_t, 256>;

// Kinds of the 256 bytes of a single-byte code page, made once per page.
const ByteKinds* SingleByteKinds(uint32_t code_page) {
  // One lock covers the whole find-or-build, so two threads asking for the same page cannot both
  // build and emplace it. std::map keeps element addresses across later inserts, so the returned
  // pointer stays usable after the lock is released.
  static std::mutex mutex;
  static platform::Lasting<std::map<uint32_t, ByteKinds>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables->find(code_page);
  if (it != tables->end()) return &it->second;
  ByteKinds kinds{};
  std::u16string decoded;
  // Each byte is decoded on its own. If any byte fails to decode, the whole page gets nullptr and
  // nothing is cached, so the next call tries again.
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const platform::Conversion c = platform::Decode(std::string_view(&byte, 1), code_page, decoded);
    if (!c.ok) return nullptr;
    // A byte gets kind 0 when it decodes to no unit or to several units, or to U+FFFD reported as
    // lossy (no mapping). A U+FFFD that decodes without loss keeps its kind.
    kinds[b] = decoded.size() == 1 && !(c.lossy && decoded[0] == 0xFFFD) ? platform::CharType(decoded[0]) : 0;
  }
  return &tables->emplace(code_page, kinds).first->second;
}

// Multibyte code pages: each character's bytes get the character's kind.
bool MultiByteKinds(const uint8_t* text, size_t length, uint32_t code_page, uint16_t* kinds) {
  std::u16string decoded;
  size_t i = 0;
  while (i < length) {
    size_t used = 0;
    uint16_t kind = 0;
    // Prefixes of one to four bytes are tried until DecodeChunk consumes bytes and yields output.
    // For the test's 82 A0, once a prefix decodes, used covers both bytes and each takes the
    // hiragana's kind.
    for (size_t k = 1; k <= 4 && i + k <= length; ++k) {
      const platform::Conversion c = platform::DecodeChunk(
          std::string_view(reinterpret_cast<const char*>(text + i), k), code_page, decoded);
      if (!c.ok) return false;
      if (c.consumed > 0 && !decoded.empty()) {
        used = c.consumed;
        if (!(c.lossy && decoded[0] == 0xFFFD)) {
          const char16_t u = decoded[0];
          // A high surrogate followed by its low surrogate is typed as the whole code point. For
          // example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          kind = u >= 0xD800 && u <= 0xDBFF && decoded.size() >= 2
                     ? platform::CodePointType(0x10000 + ((u - 0xD800) << 10) + (decoded[1] - 0xDC00))
                     : platform::CharType(u);
        }
        break;
      }
    }
    // When no prefix yields a character, the byte keeps kind 0 and the scan moves on by one, so
    // the loop always advances.
    if (used == 0) used = 1;  // a byte that forms no character
    // The i + k < length guard stops a consumed count that runs past the input from writing beyond
    // kinds.
    for (size_t k = 0; k < used && i + k < length; ++k) kinds[i + k] = kind;
    i += used;
  }
  return true;
}

// Engine marks (0x800 and up) can carry low bits such as C1_DEFINED, so they are ruled out before
// the bits are tested.
bool IsLetterOrDigitKind(uint16_t kind) {
  return kind < 0x800 && (kind & C1_DEFINED) && (kind & (C1_ALPHA | C1_DIGIT));
}

bool IsDigitKind(uint16_t kind) { return kind < 0x800 && (kind & C1_DIGIT) && (kind & C1_DEFINED); }

}  // namespace

bool GetStringTypeExNT2000(bool wide, uint32_t lcid, uint32_t info_type, const void* text, size_t length,
                           uint16_t* kinds) {
  // Only CT_CTYPE1 is served. A zero length succeeds even with null pointers, as the test checks.
  if (info_type != CT_CTYPE1) return false;
  if (length == 0) return true;
  if (text == nullptr || kinds == nullptr) return false;
  if (wide) {
    // The wide path never reads lcid.
    platform::CharTypes(static_cast<const char16_t*>(text), length, kinds);
    return true;
  }
  uint32_t code_page = platform::WindowsCodePageFromLCID(lcid);
  // A language with no ANSI code page, for which the lookup returns 0, falls back to the system
  // code page.
  if (code_page == 0) code_page = SystemCodePage();
  const uint8_t* bytes = static_cast<const uint8_t*>(text);
  if (platform::IsSingleByteCodePage(code_page)) {
    const ByteKinds* table = SingleByteKinds(code_page);
    if (table == nullptr) return false;
    for (size_t i = 0; i < length; ++i) kinds[i] = (*table)[bytes[i]];
    return true;
  }
  // Kinds written before a failing DecodeChunk call stay written, but the call as a whole returns
  // false.
  return MultiByteKinds(bytes, length, code_page, kinds);
}

namespace {

// The allowed-character pass over units of type Char; `allowed(c)` tells an
// allowed character. Allowed characters are rare in running text, so the
// text is scanned for them first and only they are looked at closely.
// `skip(i)` answers a position at or after i with no allowed character
// between (a faster way over long stretches, or i itself). The first
// character's left neighbour has `kind_before`, and is allowed when
// `allowed_before`.
template <typename Char, typename Allowed, typename Skip>
void MiddleChars(const Char* text, uint16_t* kinds, size_t length, uint8_t allow_at_left,
                 uint8_t allow_at_right, const Allowed& allowed, const Skip& skip, uint16_t kind_before,
                 bool allowed_before) {
  // Neighbours are judged by the kinds before this pass: the last character
  // changed is remembered with its kind before.
  size_t changed = SIZE_MAX;
  // kinds[i - 1] may already have been rewritten, so when i - 1 was the last change its old kind
  // is used instead. This keeps one rule from feeding another.
  uint16_t changed_kind = 0;
  for (size_t i = 0; i < length; ++i) {
    // skip jumps over long stretches; the while loop then steps unit by unit to the actual allowed
    // character.
    i = skip(i);
    while (i < length && !allowed(text[i])) ++i;
    if (i >= length) break;
    const uint16_t here = kinds[i];
    // Marked characters, and allowed characters whose kind already continues a word, are left as
    // they are.
    if (here >= 0x800 || IsWordKind(here)) continue;
    const uint16_t prev = i == 0 ? kind_before : (changed == i - 1 ? changed_kind : kinds[i - 1]);
    const bool has_next = i + 1 < length;
    const uint16_t next = has_next ? kinds[i + 1] : 0;
    const bool word_before = IsWordKind(prev);
    const bool word_after = IsWordKind(next);
    // An allowed neighbour counts only when it is not itself a word kind, so "--" leaves both
    // hyphens unchanged. An allowed character whose kind already joins words does not block the
    // rules.
    const bool allowed_next = has_next && !word_after && allowed(text[i + 1]);
    const bool allowed_prev = !word_before && (i > 0 ? allowed(text[i - 1]) : allowed_before);
    if (allowed_next || allowed_prev) continue;
    uint16_t kind = here;
    // The rules are tried in order: inside, left, right. For "'tis" after a space, prev is a space
    // and next is 't', so the left rule gives C1_ALPHA | C1_DEFINED and the word starts at the
    // apostrophe.
    if (word_before && word_after) {
      kind = C1_DEFINED;
    } else if (!word_before && allow_at_left && IsLetterOrDigitKind(next)) {
      kind = C1_ALPHA | C1_DEFINED;
    } else if (word_before && !word_after && allow_at_right) {
      kind = C1_DEFINED;
    }
    // Only real changes are recorded, so changed_kind always holds a kind that differs from the
    // one now stored.
    if (kind != here) {
      kinds[i] = kind;
      changed = i;
      changed_kind = here;
    }
  }
}

}  // namespace

// Nothing is done for null buffers, zero length or an empty allowed set.
void HandleMiddleChars(const void* text, uint16_t* kinds, std::u16string_view allowables, size_t length,
                       bool wide, uint8_t allow_at_left, uint8_t allow_at_right, uint32_t code_page,
                       TCharBefore before) {
  if (text == nullptr || kinds == nullptr || length == 0 || allowables.empty()) return;
  if (wide) {
    // Allowed characters below 256 through a table, the rest by a search.
    bool low[256] = {};
    bool any_high = false;
    for (char16_t c : allowables) {
      if (c < 256)
        low[c] = true;
      else
        any_high = true;
    }
    // Eight units at a time (SSE2), then four, while all are 7-bit and none
    // is one of (at most four) allowed 7-bit characters.
    using platform::unit_search::HasZeroLane;
    using platform::unit_search::kLow;
    // Each 7-bit allowed unit is spread into the form the four-unit test compares against;
    // characters of 0x80 and above are left to the table lookup.
    uint64_t patterns[4] = {};
    size_t n_patterns = 0;
    bool by_blocks = true;
    for (char16_t c : allowables) {
      if (c >= 0x80) continue;
      // A fifth 7-bit allowed character turns block skipping off. skip then returns i unchanged
      // and MiddleChars scans unit by unit.
      if (n_patterns == 4) by_blocks = false;
      if (by_blocks) patterns[n_patterns++] = kLow * c;
    }
    const char16_t* units = static_cast<const char16_t*>(text);
    __m128i wide_patterns[4];
    for (size_t k = 0; k < n_patterns; ++k)
      wide_patterns[k] = _mm_set1_epi16(static_cast<short>(patterns[k] & 0xFFFF));
    const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80)), zero = _mm_setzero_si128();
    auto skip = [&](size_t i) {
      if (!by_blocks) return i;
      for (; i + 8 <= length; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // A lane stays set only if it is 7-bit and equals no allowed pattern. A block is passed
        // only when all 16 mask bits are set.
        __m128i stop = _mm_cmpeq_epi16(_mm_and_si128(x, high_bits), zero);  // 7-bit lanes
        for (size_t k = 0; k < n_patterns; ++k)
          stop = _mm_andnot_si128(_mm_cmpeq_epi16(x, wide_patterns[k]), stop);
        if (_mm_movemask_epi8(stop) != 0xFFFF) break;
      }
      for (; i + 4 <= length; i += 4) {
        const uint64_t v = platform::unit_search::Load4(units + i);
        // Any unit above 7 bits ends the four-unit skip. So does any lane matching an allowed
        // pattern.
        if (v & (kLow * 0xFF80)) break;
        bool maybe = false;
        for (size_t k = 0; k < n_patterns; ++k) maybe |= HasZeroLane(v ^ patterns[k]) != 0;
        if (maybe) break;
      }
      // The returned i is only the start of a block that may hold an allowed unit; MiddleChars
      // finds the exact place by its own scan.
      return i;
    };
    auto allowed = [&](char16_t c) {
      if (c < 256) return low[c];
      // Units of 256 and above are searched for only when the set has any.
      return any_high && allowables.find(c) != std::u16string_view::npos;
    };
    MiddleChars(units, kinds, length, allow_at_left, allow_at_right, allowed, skip, before.kind,
                before.ch != 0 && allowed(before.ch));
    return;
  }
  bool allowed_bytes[256] = {};
  for (char16_t c : allowables) {
    std::string byte;
    const platform::Conversion conv = platform::Encode(std::u16string_view(&c, 1), code_page, byte);
    // Only allowed characters that encode to exactly one byte without loss are marked; the rest
    // can never match in byte text.
    if (conv.ok && !conv.lossy && byte.size() == 1) allowed_bytes[static_cast<uint8_t>(byte[0])] = true;
  }
  // Here `before.ch` holds the byte before the text.
  MiddleChars(
      static_cast<const uint8_t*>(text), kinds, length, allow_at_left, allow_at_right,
      [&](uint8_t b) { return allowed_bytes[b]; }, [](size_t i) { return i; }, before.kind,
      before.ch != 0 && before.ch < 256 && allowed_bytes[before.ch]);
}

// Example from last_ 0: positions 3, 300 and 301 are stored as 3, then 0 2C 01 00 00 (step 297 is
// too big), then 1. Position 0 always takes the whole form, because a zero byte marks that form.
void TPunctPositions::Add(uint32_t at) {
  const uint32_t step = at - last_;
  if (step >= 1 && step <= 255) {
    steps_.push_back(static_cast<uint8_t>(step));
  } else {
    const uint8_t whole[5] = {0, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                              static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 24)};
    steps_.insert(steps_.end(), whole, whole + 5);
  }
  last_ = at;
}

bool TPunctPositions::Collect(const uint16_t* kinds, size_t length) {
  steps_.clear();
  last_ = 0;
  // Lengths of UINT32_MAX and more keep no positions, but the end mark is still written.
  const bool fits = length < UINT32_MAX;
  if (fits) {
    const __m128i punct = _mm_set1_epi16(static_cast<short>(platform::C1_PUNCT)), zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
      const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds + i));
      // Two mask bits for each lane with the bit.
      unsigned mask =
          ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(k, punct), zero))) & 0xFFFFu;
      while (mask) {
        // Each 16-bit lane gives two mask bits. For punctuation in lane 3, bits 6 and 7 are set,
        // ctz gives 6, and 6 >> 1 gives lane 3; clearing both bits moves on to the next lane.
        const unsigned lane = static_cast<unsigned>(__builtin_ctz(mask)) >> 1;
        Add(static_cast<uint32_t>(i + lane));
        mask &= ~(3u << (2 * lane));
      }
    }
    // The tail of fewer than eight kinds is checked one by one.
    for (; i < length; ++i)
      if (kinds[i] & platform::C1_PUNCT) Add(static_cast<uint32_t>(i));
  }
  // The end mark: a whole position, read only by end().
  end_ = steps_.size();
  // end_ points at five zero bytes. The end iterator reads them as a whole position, and iterators
  // compare by read address, so the last ++ lands exactly on end().
  steps_.insert(steps_.end(), 5, uint8_t{0});
  return fits;
}

// An empty string gives true.
bool AllPunctuation(std::u16string_view chars) {
  for (char16_t c : chars)
    if (!(platform::CharType(c) & platform::C1_PUNCT)) return false;
  return true;
}

void HandleMiddleCharsAt(const TPunctPositions& punct, const char16_t* text, uint16_t* kinds,
                         std::u16string_view allowables, size_t length, uint8_t allow_at_left,
                         uint8_t allow_at_right, TCharBefore before) {
  if (text == nullptr || kinds == nullptr || length == 0 || allowables.empty()) return;
  // No low table here; the search is used directly, since only listed positions are visited.
  auto allowed = [allowables](char16_t c) { return allowables.find(c) != std::u16string_view::npos; };
  // The next listed position at or after i that holds an allowed character.
  TPunctPositions::Iterator next = punct.begin();
  const TPunctPositions::Iterator end = punct.end();
  auto skip = [&](size_t i) {
    while (next != end && (*next < i || (*next < length && !allowed(text[*next])))) ++next;
    // Returning length once the list runs out makes MiddleChars stop. Allowed characters that are
    // not punctuation are never listed, which is why callers use this only when AllPunctuation
    // holds.
    return next != end && *next < length ? static_cast<size_t>(*next) : length;
  };
  MiddleChars(text, kinds, length, allow_at_left, allow_at_right, allowed, skip, before.kind,
              before.ch != 0 && allowed(before.ch));
}

void HandleMiddleChars(const void* text, uint16_t* kinds, std::u16string_view allowables, size_t length,
                       bool wide, uint8_t allow_at_left, uint8_t allow_at_right, TCharBefore before) {
  // Byte text is taken to be in the system code page.
  HandleMiddleChars(text, kinds, allowables, length, wide, allow_at_left, allow_at_right, SystemCodePage(),
                    before);
}

namespace {

// Only '.' and ',' are looked at; their neighbours are judged by the kinds
// before the pass (a separator already joined keeps its old kind for the next).
// The first character's left neighbour has `kind_before`.
template <typename Char>
void NumberSeparators(const Char* text, uint16_t* kinds, size_t length, uint16_t kind_before) {
  // Plays the same role as changed/changed_kind in MiddleChars: a joined separator is judged by
  // its old kind as the next one's neighbour.
  size_t joined = SIZE_MAX;  // the last separator joined, and its kind before
  uint16_t joined_kind = 0;
  // Position 0 needs a digit on its left, which only kind_before can supply. The loop stops at
  // length - 2 because a right neighbour is needed.
  for (size_t i = IsDigitKind(kind_before) ? 0 : 1; i + 1 < length; ++i) {
    if constexpr (std::is_same_v<Char, char16_t>) {
      // A result at or past length - 1 means no separator with a right neighbour remains.
      i = platform::FindEitherUnit(text, i, length - 1, u'.', u',');  // four units at a time
      if (i + 1 >= length) break;
    } else if (text[i] != '.' && text[i] != ',') {
      continue;
    }
    const uint16_t here = kinds[i];
    const uint16_t prev = i == 0 ? kind_before : (joined == i - 1 ? joined_kind : kinds[i - 1]);
    // In "3.14", the '.' at 1 has digits on both sides and becomes C1_DEFINED. In "5,x", the ','
    // stays because 'x' is not a digit.
    if (here < 0x800 && IsDigitKind(prev) && IsDigitKind(kinds[i + 1])) {
      kinds[i] = C1_DEFINED;
      joined = i;
      joined_kind = here;
    }
  }
}

}  // namespace

void HandleMiddleCharsInNumbersAt(const TPunctPositions& punct, uint8_t keep_separators_apart,
                                  const char16_t* text, uint16_t* kinds, size_t length,
                                  uint16_t kind_before) {
  if (keep_separators_apart || text == nullptr || kinds == nullptr || length < 2) return;
  size_t joined = SIZE_MAX;  // as NumberSeparators
  uint16_t joined_kind = 0;
  for (const uint32_t at : punct) {
    const size_t i = at;
    // Positions rise, so the first one without a right neighbour ends the walk.
    if (i + 1 >= length) break;
    // The listed positions hold any punctuation, so the character itself is checked.
    if (text[i] != u'.' && text[i] != u',') continue;
    const uint16_t here = kinds[i];
    const uint16_t prev = i == 0 ? kind_before : (joined == i - 1 ? joined_kind : kinds[i - 1]);
    if (here < 0x800 && IsDigitKind(prev) && IsDigitKind(kinds[i + 1])) {
      kinds[i] = C1_DEFINED;
      joined = i;
      joined_kind = here;
    }
  }
}

void HandleMiddleCharsInNumbers(bool wide, uint8_t keep_separators_apart, const void* text, uint16_t* kinds,
                                size_t length, uint16_t kind_before) {
  if (keep_separators_apart || text == nullptr || kinds == nullptr || length < 2) return;
  if (wide)
    NumberSeparators(static_cast<const char16_t*>(text), kinds, length, kind_before);
  else
    NumberSeparators(static_cast<const uint8_t*>(text), kinds, length, kind_before);
}

std::u16string CheckForCurlyApostrophes(std::u16string_view allowables) {
  std::u16string out(allowables);
  const bool straight = out.find(u'\'') != std::u16string::npos;
  const bool curly = out.find(u'\u2019') != std::u16string::npos;
  if (straight && !curly) out.push_back(u'\u2019');
  if (curly && !straight) out.push_back(u'\'');
  return out;
}

}  // namespace rt
