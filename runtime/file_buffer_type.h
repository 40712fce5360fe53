// Text-format detection of the start of a text file.
//
// FileBufferType looks at the first bytes of a text (the first chunk read)
// and answers its format code, moving `start` past a byte-order mark:
//   1 8-bit text in the system code page   (only 7-bit bytes seen)
//   2 8-bit text in the language's code page (bytes of 0x80 and above that
//     do not form UTF-8)
//   3 UTF-8                                (BOM EF BB BF, or UTF-8 with at
//                                           least one multi-byte character and
//                                           few bad bytes, rule 3)
//   4 UTF-16 little-endian                 (BOM FF FE, or the pattern below)
//   8 UTF-16 big-endian                    (BOM FE FF, or the pattern below)
// Rules, in order:
//   1. A byte-order mark decides; it is skipped (`detail` = its length, 2 or
//      3; `extra` = 1).
//   2. Without a mark, UTF-16 is recognised from the first 4,096 bytes by its
//      zero bytes: little-endian when at least a quarter of the 16-bit units
//      have a zero high (odd) byte and at most an eighth as many have a zero
//      low (even) byte; big-endian the other way round. Texts of Latin,
//      Cyrillic, Greek or Arabic script pass this through their spaces, line
//      ends and digits; a UTF-16 text without any such character is not
//      recognised. 8-bit and UTF-8 texts hold no zero bytes.
//   3. Otherwise the bytes are checked as UTF-8 (shortest forms, no
//      surrogates, at most U+10FFFF). Valid multi-byte characters are
//      counted against bad bytes (a byte that cannot lead a character, or a
//      lead byte not followed by its continuation); a sequence cut short by
//      the end of the bytes counts as neither after a valid character, as a
//      chunk may end inside a character (before any, as bad). The text is
//      UTF-8 when it holds a valid multi-byte character and at least eight
//      of them for every bad byte: a UTF-8 text with a few stray bytes stays
//      UTF-8 (each bad byte reads as one U+FFFD), while 8-bit texts, in
//      which valid UTF-8 arises only by chance (at most about one such
//      character for every two bad bytes), do not.
//   4. Otherwise 2; only 7-bit bytes give 1.
// Without a mark `extra` and `detail` are 0. An empty text is 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

constexpr uint8_t kFormat8BitSystem = 1;
constexpr uint8_t kFormat8BitLanguage = 2;
constexpr uint8_t kFormatUtf8 = 3;
constexpr uint8_t kFormatUtf16LE = 4;
constexpr uint8_t kFormatUtf16BE = 8;

struct FileBufferTypeAnswer {
  uint8_t code;    // format code, above
  uint8_t extra;   // 1 when a byte-order mark decided, else 0
  int32_t detail;  // number of byte-order-mark bytes skipped
};

// `start` points at `length` bytes; it is moved past a byte-order mark.
FileBufferTypeAnswer FileBufferType(const uint8_t*& start, size_t length);

}  // namespace rt
CV_RT_END
