// Character kinds of a text buffer and the rules for characters allowed
// inside words and numbers.
//
// A kind is the Windows CT_CTYPE1 bit set of a character (platform/char_types.h)
// or one of the engine's marks (0x800 and above), one uint16 per character.
// The word loop starts a word at a defined letter or digit and goes on over
// defined letters, digits and characters whose kind is C1_DEFINED alone.
//
// Allowed characters (the language's characters allowed in words):
//   inside a word  - one allowed character with a word character on each side
//                    ("don't", "rock'n'roll", "e-mail" when '-' is allowed)
//                    becomes C1_DEFINED alone, so it continues the word;
//   at the left    - when allowed at the left edge: one allowed character
//                    after a non-word character (or at the start) and before
//                    a letter or digit becomes C1_ALPHA | C1_DEFINED, so it
//                    starts the word ("'tis");
//   at the right   - when allowed at the right edge: one allowed character
//                    after a word character and before a non-word character
//                    (or at the end) becomes C1_DEFINED ("dogs'").
// Two allowed characters in a row ("--") never join words. Neighbours are
// judged by their kinds before this pass, so one rule cannot feed another.
// Characters with an engine mark (tags, markers, blanked) are never changed,
// and a mark is never a neighbour that joins.
//
// Numbers: unless switched off, a '.' or ',' standing between two digits
// becomes C1_DEFINED, so "3.14" and "1,000,000" stay one number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

constexpr uint32_t CT_CTYPE1 = 1;

// Fills kinds[0 .. length) with the CT_CTYPE1 bits of each character of
// `text`: UTF-16 units when `wide`, else bytes in the ANSI code page of the
// language `lcid` (the system code page when the language has none); in a
// multibyte code page every byte of a character gets that character's kind.
// False for an information type other than CT_CTYPE1, a null text or kinds
// with a non-zero length, or an 8-bit code page that cannot be converted.
bool GetStringTypeExNT2000(bool wide, uint32_t lcid, uint32_t info_type, const void* text, size_t length,
                           uint16_t* kinds);

// True for a kind that is part of a word: a defined letter or digit, a
// character of kind C1_DEFINED alone, or a character of a kept tag
// (0x801..0xFFF). Inline: the word loops ask it for every character.
inline bool IsWordKind(uint16_t kind) {
  constexpr uint16_t kDefined = 0x0200, kLetterOrDigit = 0x0100 | 0x0004;  // C1_DEFINED; C1_ALPHA | C1_DIGIT
  if (kind < 0x800) return (kind & kDefined) && ((kind & kLetterOrDigit) || kind == kDefined);
  return kind > 0x800 && kind < 0x1000;
}

// The positions of a chunk's punctuation (kinds with C1_PUNCT) as the
// kinds were first made, rising. The preparation passes that act only on
// punctuation (sentence ends, separators in numbers, allowed characters that
// are all punctuation, punctuation inside words) visit these positions
// rather than each scanning the whole chunk again. Valid while no pass puts
// a new character or a punctuation kind into the chunk: blanking and marks
// only take positions out, and each pass checks every position it visits.
class TPunctPositions {
 public:
  TPunctPositions() : steps_(5, 0) {}
  // Collects them from kinds[0 .. length); false (and none kept) when the
  // chunk is too long for 32-bit positions.
  bool Collect(const uint16_t* kinds, size_t length);

  // The positions in rising order. Each is kept as its distance from the one
  // before in a byte (punctuation is seldom far apart), or, when that does
  // not fit, as a 0 and the whole position in four bytes: about a byte a
  // position.
  class Iterator {
   public:
    explicit Iterator(const uint8_t* p) : p_(p) { Read(); }
    uint32_t operator*() const { return at_; }
    Iterator& operator++() {
      Read();
      return *this;
    }
    bool operator!=(const Iterator& o) const { return next_ != o.next_; }

   private:
    void Read() {
      next_ = p_;
      if (*p_ != 0) {
        at_ += *p_++;
      } else {
        at_ = static_cast<uint32_t>(p_[1]) | static_cast<uint32_t>(p_[2]) << 8 |
              static_cast<uint32_t>(p_[3]) << 16 | static_cast<uint32_t>(p_[4]) << 24;
        p_ += 5;
      }
    }
    const uint8_t* p_;
    const uint8_t* next_ = nullptr;  // where the current position was read
    uint32_t at_ = 0;
  };
  Iterator begin() const { return Iterator(steps_.data()); }
  // Past the last position (the end mark, which is never read as one).
  Iterator end() const { return Iterator(steps_.data() + end_); }

 private:
  void Add(uint32_t at);
  std::vector<uint8_t> steps_;  // the steps, then the end mark
  size_t end_ = 0;              // where the end mark starts
  uint32_t last_ = 0;
};

// The character before a stretch of text and its kind as the passes left
// it: a chunk's first character is judged with the last one of the chunk
// before, as in the text read whole. Zero for none (the text's start).
struct TCharBefore {
  char16_t ch = 0;
  uint16_t kind = 0;
};

// Applies the allowed-character rules above to text[0 .. length) and its
// kinds. `text` holds UTF-16 units when `wide`, else bytes in `code_page`
// (the allowed characters are converted to it). `allow_at_left` and
// `allow_at_right` are the language's switches (non-zero = allowed).
// text[0] is judged with `before` as its left neighbour (with bytes, its
// `ch` is the byte before).
void HandleMiddleChars(const void* text, uint16_t* kinds, std::u16string_view allowables, size_t length,
                       bool wide, uint8_t allow_at_left, uint8_t allow_at_right, uint32_t code_page,
                       TCharBefore before = {});
void HandleMiddleChars(const void* text, uint16_t* kinds, std::u16string_view allowables, size_t length,
                       bool wide, uint8_t allow_at_left, uint8_t allow_at_right, TCharBefore before = {});
// The same over UTF-16 text, visiting only the punctuation `punct` lists:
// for allowed characters that are all punctuation (AllPunctuation).
void HandleMiddleCharsAt(const TPunctPositions& punct, const char16_t* text, uint16_t* kinds,
                         std::u16string_view allowables, size_t length, uint8_t allow_at_left,
                         uint8_t allow_at_right, TCharBefore before = {});
// Whether every character of `chars` is punctuation by its kind.
bool AllPunctuation(std::u16string_view chars);

// Joins numbers across '.' and ',' as described above; a non-zero
// `keep_separators_apart` switches it off. text[0]'s left neighbour has
// `kind_before`.
void HandleMiddleCharsInNumbers(bool wide, uint8_t keep_separators_apart, const void* text, uint16_t* kinds,
                                size_t length, uint16_t kind_before = 0);
// The same over UTF-16 text, visiting only the punctuation `punct` lists
// ('.' and ',' are punctuation).
void HandleMiddleCharsInNumbersAt(const TPunctPositions& punct, uint8_t keep_separators_apart,
                                  const char16_t* text, uint16_t* kinds, size_t length,
                                  uint16_t kind_before = 0);

// The allowed characters with the curly apostrophe U+2019 added when the
// straight one is allowed, and the straight one when the curly one is.
std::u16string CheckForCurlyApostrophes(std::u16string_view allowables);

}  // namespace rt
CV_RT_END
