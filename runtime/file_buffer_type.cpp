#include "runtime/file_buffer_type.h"

namespace rt {
namespace {

constexpr size_t kUtf16Sample = 4096;
// UTF-8 text may hold stray bytes; 8-bit text (Western, Cyrillic, or a
// multi-byte Far-Eastern page) makes valid UTF-8 only by chance, at most about
// one valid character for every two bad bytes.
constexpr size_t kValidPerBadByte = 8;

// 0 not UTF-16 by its zero bytes, else the format code.
uint8_t Utf16ByZeroBytes(const uint8_t* p, size_t length) {
  const size_t units = (length < kUtf16Sample ? length : kUtf16Sample) / 2;
  if (units == 0) return 0;
  size_t zero_low = 0, zero_high = 0;
  for (size_t i = 0; i < units; ++i) {
    zero_low += p[2 * i] == 0;
    zero_high += p[2 * i + 1] == 0;
  }
  if (zero_high * 4 >= units && zero_low * 8 <= zero_high) return kFormatUtf16LE;
  if (zero_low * 4 >= units && zero_high * 8 <= zero_low) return kFormatUtf16BE;
  return 0;
}

enum class Utf8Check { Ascii, Utf8, Invalid };

// Valid multi-byte characters against bytes that fit no UTF-8 character (a
// byte that cannot lead one, or a lead byte whose continuation is wrong; each
// counts once, as each becomes one replacement character when read). A
// sequence cut short by the end of the bytes counts as neither after a valid
// character, else as bad.
Utf8Check CheckUtf8(const uint8_t* p, size_t length) {
  size_t valid = 0, bad = 0;
  size_t i = 0;
  while (i < length) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
    } else {
      ++bad;
      ++i;
      continue;
    }
    size_t k = 1;
    bool ok = true;
    for (; k <= need && i + k < length; ++k) {
      const uint8_t c = p[i + k];
      if ((c & 0xC0) != 0x80) ok = false;
      // Overlong forms, surrogates and values above U+10FFFF show in the
      // second byte.
      if (k == 1 && ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0) || (b == 0xF0 && c < 0x90) ||
                     (b == 0xF4 && c >= 0x90)))
        ok = false;
      if (!ok) break;
    }
    if (!ok) {
      ++bad;
      ++i;
      continue;
    }
    if (k <= need) {
      // Cut by the end of the bytes: no evidence either way, unless nothing
      // before it was UTF-8.
      if (valid == 0) ++bad;
      break;
    }
    ++valid;
    i += need + 1;
  }
  if (valid == 0) return bad == 0 ? Utf8Check::Ascii : Utf8Check::Invalid;
  return bad * kValidPerBadByte <= valid ? Utf8Check::Utf8 : Utf8Check::Invalid;
}

}  // namespace

FileBufferTypeAnswer FileBufferType(const uint8_t*& start, size_t length) {
  const uint8_t* p = start;
  if (p == nullptr || length == 0) return {kFormat8BitSystem, 0, 0};
  if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    start += 3;
    return {kFormatUtf8, 1, 3};
  }
  if (length >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    start += 2;
    return {kFormatUtf16LE, 1, 2};
  }
  if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    start += 2;
    return {kFormatUtf16BE, 1, 2};
  }
  if (const uint8_t code = Utf16ByZeroBytes(p, length)) return {code, 0, 0};
  switch (CheckUtf8(p, length)) {
    case Utf8Check::Ascii:
      return {kFormat8BitSystem, 0, 0};
    case Utf8Check::Utf8:
      return {kFormatUtf8, 0, 0};
    case Utf8Check::Invalid:
      break;
  }
  return {kFormat8BitLanguage, 0, 0};
}

}  // namespace rt
