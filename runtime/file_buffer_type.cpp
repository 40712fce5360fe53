#include "runtime/file_buffer_type.h"

namespace rt {
namespace {

constexpr size_t kUtf16Sample = 4096;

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

Utf8Check CheckUtf8(const uint8_t* p, size_t length) {
  bool multi = false;
  size_t i = 0;
  while (i < length) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
    } else {
      return Utf8Check::Invalid;
    }
    size_t k = 1;
    for (; k <= need && i + k < length; ++k) {
      const uint8_t c = p[i + k];
      if ((c & 0xC0) != 0x80) return Utf8Check::Invalid;
      cp = (cp << 6) | (c & 0x3F);
      // Reject overlong forms, surrogates and values above U+10FFFF as soon
      // as the second byte shows them.
      if (k == 1) {
        if (b == 0xE0 && c < 0xA0) return Utf8Check::Invalid;
        if (b == 0xED && c >= 0xA0) return Utf8Check::Invalid;
        if (b == 0xF0 && c < 0x90) return Utf8Check::Invalid;
        if (b == 0xF4 && c >= 0x90) return Utf8Check::Invalid;
      }
    }
    if (k <= need) {
      // Cut by the end of the bytes: UTF-8 when complete multi-byte
      // characters came before it, else no evidence of UTF-8 at all.
      return multi ? Utf8Check::Utf8 : Utf8Check::Invalid;
    }
    multi = true;
    i += need + 1;
  }
  return multi ? Utf8Check::Utf8 : Utf8Check::Ascii;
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
