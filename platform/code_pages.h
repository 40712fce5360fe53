// Windows code pages: 8-bit and multibyte text to and from UTF-16.
//
// Code pages are Windows code-page numbers. Unicode forms (65001 UTF-8, 1200
// UTF-16 LE, 1201 UTF-16 BE, 12000/12001 UTF-32 LE/BE) are converted here;
// single-byte pages through a 256-entry table made once from iconv; the rest
// (932, 936, 949, 950, 54936, 50220, 65000 UTF-7...) through iconv, or an ICU
// converter where iconv has none. Code page 0 (the system's) is not resolved
// here: pass the real number.
//
// Decoding never fails on bad input: a byte sequence that is not valid in the
// code page becomes U+FFFD and the result says it was lossy. Encoding writes
// '?' for a character that the code page cannot hold (and U+FFFD in a Unicode
// form for an unpaired surrogate), and says it was lossy. Unpaired surrogates
// pass unchanged through UTF-16. In the Windows single-byte pages 1250-1258
// the bytes 0x80-0x9F that the page leaves undefined map to U+0080-U+009F and
// back, as Windows maps them, so such bytes survive a round trip.
// A byte-order mark is ordinary text here; BomCodePage() recognizes one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

inline constexpr uint32_t kCodePageUtf7 = 65000;
inline constexpr uint32_t kCodePageUtf8 = 65001;
inline constexpr uint32_t kCodePageUtf16LE = 1200;
inline constexpr uint32_t kCodePageUtf16BE = 1201;
inline constexpr uint32_t kCodePageUtf32LE = 12000;
inline constexpr uint32_t kCodePageUtf32BE = 12001;
inline constexpr uint32_t kCodePageLatin1 = 28591;
inline constexpr uint32_t kCodePageWesternEurope = 1252;

struct Conversion {
  bool ok = false;      // the code page is known and was converted
  bool lossy = false;   // something was replaced (see above)
  size_t consumed = 0;  // input consumed: bytes when decoding, UTF-16 units when encoding
};

// True when texts in the code page can be converted.
bool IsKnownCodePage(uint32_t code_page);
// True for pages of one byte per character.
bool IsSingleByteCodePage(uint32_t code_page);
// The converter name used for the code page ("CP1252", "UTF-8"); empty when unknown.
std::string CodePageName(uint32_t code_page);

// Decodes all of `bytes` into `out` (replacing its content). A sequence cut
// short by the end of the input becomes U+FFFD.
Conversion Decode(std::string_view bytes, uint32_t code_page, std::u16string& out);
// Decodes the longest prefix of `bytes` made of whole characters, for reading
// a text in chunks: a multibyte sequence (or, in UTF-16, a surrogate pair) cut
// by the end of `bytes` is left unconsumed, to be passed again at the start of
// the next chunk; what is left after the last chunk goes through Decode, which
// turns it into U+FFFD. `consumed` tells how many bytes were used. Each call starts
// in the initial shift state, so decode stateful encodings (UTF-7, ISO-2022)
// whole.
Conversion DecodeChunk(std::string_view bytes, uint32_t code_page, std::u16string& out);
// Decodes the longest prefix of `bytes` made of whole, valid characters: it
// stops before the first byte sequence not valid in the code page or cut by
// the end of `bytes`; `consumed` tells how many bytes were used. For pages of
// more than one byte a character converted through iconv (932, 936, 949,
// 950...); for other pages `ok` is false.
Conversion DecodeValidPrefix(std::string_view bytes, uint32_t code_page, std::u16string& out);
// Encodes all of `text` into `out` (replacing its content).
Conversion Encode(std::u16string_view text, uint32_t code_page, std::string& out);

// Short forms that keep the (possibly lossy) result; empty for an unknown page.
std::u16string DecodeText(std::string_view bytes, uint32_t code_page);
std::string EncodeText(std::u16string_view text, uint32_t code_page);

// The Unicode code page that a byte-order mark at the start of `bytes` names
// (UTF-32 marks are checked before UTF-16 ones), with the mark's length; 0 and
// 0 when there is none.
uint32_t BomCodePage(std::string_view bytes, size_t* bom_length = nullptr);

}  // namespace platform
CV_RT_END
