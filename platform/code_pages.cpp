/*
 * Converts between bytes in a code page and UTF-16 text. GetPage builds and caches one Page per
 * code page number. The five Unicode forms are decoded and encoded by hand. Pages whose every byte
 * decodes to exactly one unit get two lookup tables, built by putting each byte through iconv or
 * ICU once. All other pages use iconv or ICU converters taken from a pool. Decode, DecodeChunk,
 * DecodeValidPrefix and Encode pick a path from the Page's kind. Chunk mode leaves a sequence cut
 * by the end of the input unconsumed and reports how far it got, so the caller can put the rest in
 * front of the next chunk. Input that cannot be mapped becomes U+FFFD when decoding and '?' when
 * encoding, and sets lossy.
 */
#include "platform/code_pages.h"

#include <errno.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/lasting.h"
#include "platform/utf.h"

namespace platform {
namespace {

// Written once for each undecodable byte or sequence, in every decoding path.
constexpr char16_t kReplacement = 0xFFFD;

// Converter names by code page: iconv's first, ICU's where iconv has none.
struct PageName {
  uint32_t code_page;
  const char* iconv_name;
  const char* icu_name;
};
// MakePage scans this table linearly for a matching code page. A page that is not listed is still
// tried as the ICU converter "windows-<number>".
constexpr PageName kPageNames[] = {
    {37, "IBM037", nullptr},           {437, "IBM437", nullptr},
    {500, "IBM500", nullptr},          {720, nullptr, "ibm-720"},
    {737, "CP737", nullptr},           {775, "CP775", nullptr},
    {850, "IBM850", nullptr},          {852, "IBM852", nullptr},
    {855, "IBM855", nullptr},          {857, "IBM857", nullptr},
    {858, "CP858", nullptr},           {860, "IBM860", nullptr},
    {861, "IBM861", nullptr},          {862, "IBM862", nullptr},
    {863, "IBM863", nullptr},          {864, "IBM864", nullptr},
    {865, "IBM865", nullptr},          {866, "IBM866", nullptr},
    {869, "IBM869", nullptr},          {874, "CP874", nullptr},
    {932, "CP932", nullptr},           {936, "CP936", nullptr},
    {949, "CP949", nullptr},           {950, "CP950", nullptr},
    {1026, "IBM1026", nullptr},        {1250, "CP1250", nullptr},
    {1251, "CP1251", nullptr},         {1252, "CP1252", nullptr},
    {1253, "CP1253", nullptr},         {1254, "CP1254", nullptr},
    {1255, "CP1255", nullptr},         {1256, "CP1256", nullptr},
    {1257, "CP1257", nullptr},         {1258, "CP1258", nullptr},
    {1361, "JOHAB", nullptr},          {10000, "MACINTOSH", nullptr},
    {10006, nullptr, "x-mac-greek"},   {10007, "MAC-CYRILLIC", nullptr},
    {10017, "MAC-UKRAINIAN", nullptr}, {10029, nullptr, "x-mac-centraleurroman"},
    {10081, nullptr, "x-mac-turkish"}, {20127, "ASCII", nullptr},
    {20866, "KOI8-R", nullptr},        {20932, "EUC-JP", nullptr},
    {20936, "GB2312", nullptr},        {21866, "KOI8-U", nullptr},
    {28591, "ISO-8859-1", nullptr},    {28592, "ISO-8859-2", nullptr},
    {28593, "ISO-8859-3", nullptr},    {28594, "ISO-8859-4", nullptr},
    {28595, "ISO-8859-5", nullptr},    {28596, "ISO-8859-6", nullptr},
    {28597, "ISO-8859-7", nullptr},    {28598, "ISO-8859-8", nullptr},
    {28599, "ISO-8859-9", nullptr},    {28600, "ISO-8859-10", nullptr},
    {28601, "ISO-8859-11", nullptr},   {28603, "ISO-8859-13", nullptr},
    {28604, "ISO-8859-14", nullptr},   {28605, "ISO-8859-15", nullptr},
    {28606, "ISO-8859-16", nullptr},   {38598, "ISO-8859-8", nullptr},
    {50220, "ISO-2022-JP", nullptr},   {50225, "ISO-2022-KR", nullptr},
    {51932, "EUC-JP", nullptr},        {51936, "EUC-CN", nullptr},
    {51949, "EUC-KR", nullptr},        {52936, nullptr, "HZ"},
    {54936, "GB18030", nullptr},       {65000, "UTF-7", nullptr},
};

// These five numbers take the hand-written paths and never open a converter.
bool IsUnicodePage(uint32_t cp) {
  return cp == kCodePageUtf8 || cp == kCodePageUtf16LE || cp == kCodePageUtf16BE || cp == kCodePageUtf32LE ||
         cp == kCodePageUtf32BE;
}

// How a converter of one kind is opened, put back in its initial state and
// closed: iconv decoders (page to UTF-16LE), iconv encoders (UTF-16LE to
// page) and ICU converters (both ways).
struct IconvDecoding {
  using Handle = iconv_t;
  // iconv_open takes the target first, so this converts page bytes to UTF-16LE. iconv_open reports
  // failure as (iconv_t)-1, which is what Ok tests. Reset calls iconv with every argument null,
  // which returns the converter to its initial shift state.
  static Handle Open(const std::string& name) { return iconv_open("UTF-16LE", name.c_str()); }
  static bool Ok(Handle h) { return h != reinterpret_cast<iconv_t>(-1); }
  static void Reset(Handle h) { iconv(h, nullptr, nullptr, nullptr, nullptr); }
  static void Close(Handle h) { iconv_close(h); }
};
// Only the direction differs from decoding, so Ok, Reset and Close are inherited.
struct IconvEncoding : IconvDecoding {
  static Handle Open(const std::string& name) { return iconv_open(name.c_str(), "UTF-16LE"); }
};
// One ICU converter works in both directions, so a single pool serves both DecodeIcu and
// EncodeIcu.
struct IcuConverting {
  using Handle = UConverter*;
  static Handle Open(const std::string& name);
  static bool Ok(Handle h) { return h != nullptr; }
  static void Reset(Handle h) { ucnv_reset(h); }
  static void Close(Handle h) { ucnv_close(h); }
};

// Converters of one page and one kind kept open between uses: opening one
// costs far more than converting a short text, and saves convert a row at a
// time. A use borrows one (opening a new one when all are lent, so threads
// never share one) and gives it back in its initial state.
template <typename Converter>
class ConverterPool {
 public:
  using Handle = typename Converter::Handle;
  ConverterPool() = default;
  ConverterPool(const ConverterPool&) = delete;
  ConverterPool& operator=(const ConverterPool&) = delete;
  ~ConverterPool() {
    for (Handle h : kept_) Converter::Close(h);
  }
  // A kept converter, or a new one of `name`; one that is not Ok() when it
  // cannot be opened.
  Handle Take(const std::string& name) {
    {
      // The lock covers only the pop. Opening a new converter happens after it is released, so a
      // slow open does not hold up other threads.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!kept_.empty()) {
        const Handle h = kept_.back();
        kept_.pop_back();
        return h;
      }
    }
    // Nothing ever removes a converter except Take, and Give always keeps one. The pool therefore
    // grows to the largest number lent at the same time.
    return Converter::Open(name);
  }
  // Reset here, since a use may end mid-text: a chunk cut inside a sequence
  // or a shifted run, or an exception out of a conversion.
  void Give(Handle h) {
    // The reset runs before the lock is taken, so other users are not kept waiting for it.
    Converter::Reset(h);
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(h);
  }

 private:
  std::mutex mutex_;
  std::vector<Handle> kept_;
};

// How one code page is converted.
struct Page {
  // MakePage sets `kind`. `name` is the converter name the pools open, and `icu` only decides
  // which probe fills `to_unit`.
  enum class Kind { Unicode, SingleByte, Iconv, Icu } kind;
  std::string name;
  bool icu = false;  // `name` is an ICU converter name
  // Single-byte pages: byte -> unit (0xFFFF undefined) and unit -> byte + 1 (0 unmappable).
  std::array<char16_t, 256> to_unit{};
  // Bytes are stored plus one so that 0 can mean "unmappable". This 65,536-entry table is
  // allocated only for single-byte pages.
  std::unique_ptr<std::array<uint16_t, 65536>> to_byte;
  // Converters of iconv and ICU pages, kept between uses.
  mutable ConverterPool<IconvDecoding> decoders;
  mutable ConverterPool<IconvEncoding> encoders;
  mutable ConverterPool<IcuConverting> icu_converters;

  Page() = default;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
};

// A converter of the page borrowed for one use.
template <typename Converter>
class Borrowed {
 public:
  // Take runs in the constructor. A handle that failed to open is not Ok and is never given back,
  // so failed handles never enter the pool.
  Borrowed(const Page& page, ConverterPool<Converter>& pool) : pool_(pool), handle_(pool.Take(page.name)) {}
  ~Borrowed() {
    if (ok()) pool_.Give(handle_);
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  bool ok() const { return Converter::Ok(handle_); }
  typename Converter::Handle get() const { return handle_; }

 private:
  ConverterPool<Converter>& pool_;
  typename Converter::Handle handle_;
};

// Only the decoding direction is probed. EncodeIconv later opens the other direction by the same
// name.
bool IconvAvailable(const char* name) {
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// A converter returned alongside a failure status is closed, so callers see only null or a usable
// converter.
UConverter* OpenIcu(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) {
    if (c != nullptr) ucnv_close(c);
    return nullptr;
  }
  return c;
}

IcuConverting::Handle IcuConverting::Open(const std::string& name) { return OpenIcu(name); }

bool IcuAvailable(const std::string& name) {
  UConverter* c = OpenIcu(name);
  if (c == nullptr) return false;
  ucnv_close(c);
  return true;
}

// Byte -> unit through iconv, one byte at a time; false when some byte starts
// a longer sequence or gives more than one unit (not a single-byte page).
bool FillTableIconv(const std::string& name, std::array<char16_t, 256>& table) {
  // The probe decodes each byte from the initial state, after a reset, so no shift state carries
  // over from the previous byte.
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool single = true;
  for (int b = 0; b < 256 && single; ++b) {
    char in = static_cast<char>(b);
    char* inp = &in;
    size_t inleft = 1;
    char out[8];
    char* outp = out;
    size_t outleft = sizeof(out);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    if (r == static_cast<size_t>(-1)) {
      // EILSEQ means this byte is undefined in the page. It is marked 0xFFFF and the scan goes on.
      // Any other error, such as EINVAL for a byte that only starts a multibyte sequence, means
      // this is not a single-byte page.
      if (errno == EILSEQ) {
        table[b] = 0xFFFF;
        continue;
      }
      single = false;
      break;
    }
    // Some converters hold a character back to combine it with the next.
    iconv(cd, nullptr, nullptr, &outp, &outleft);
    // Exactly two output bytes means one UTF-16 unit. A surrogate pair (four bytes) or no output
    // at all means the page is handled by a converter instead. For example, 0x41 in CP1252 gives
    // 41 00, so table[0x41] = 0x0041.
    if (outp - out != 2) {
      single = false;
      break;
    }
    table[b] = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
  }
  iconv_close(cd);
  return single;
}

bool FillTableIcu(const std::string& name, std::array<char16_t, 256>& table) {
  UConverter* c = OpenIcu(name);
  if (c == nullptr) return false;
  // ICU states the maximum bytes per character up front, so a multibyte page is rejected before
  // any byte is tried.
  bool single = ucnv_getMaxCharSize(c) == 1;
  UErrorCode set_status = U_ZERO_ERROR;
  // The stop callback makes an unmapped byte fail instead of being replaced by a substitute, so
  // the failure can be recorded as 0xFFFF.
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &set_status);
  for (int b = 0; b < 256 && single; ++b) {
    const char in = static_cast<char>(b);
    UChar out[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(c);
    const int32_t n = ucnv_toUChars(c, out, 4, &in, 1, &status);
    if (U_FAILURE(status) || n != 1) {
      table[b] = 0xFFFF;
      continue;
    }
    table[b] = out[0];
  }
  ucnv_close(c);
  return single;
}

// The order of tries is: the Unicode forms by name, then the table's iconv name if iconv can open
// it, then the table's ICU name, then ICU "windows-<cp>". If all fail, the result is null.
std::unique_ptr<Page> MakePage(uint32_t cp) {
  auto page = std::make_unique<Page>();
  if (IsUnicodePage(cp)) {
    page->kind = Page::Kind::Unicode;
    page->name = cp == kCodePageUtf8      ? "UTF-8"
                 : cp == kCodePageUtf16LE ? "UTF-16LE"
                 : cp == kCodePageUtf16BE ? "UTF-16BE"
                 : cp == kCodePageUtf32LE ? "UTF-32LE"
                                          : "UTF-32BE";
    return page;
  }
  const PageName* known = nullptr;
  for (const auto& row : kPageNames)
    if (row.code_page == cp) known = &row;
  if (known != nullptr && known->iconv_name != nullptr && IconvAvailable(known->iconv_name)) {
    page->name = known->iconv_name;
  } else if (known != nullptr && known->icu_name != nullptr && IcuAvailable(known->icu_name)) {
    page->name = known->icu_name;
    page->icu = true;
  } else if (cp != 0 && IcuAvailable("windows-" + std::to_string(cp))) {
    page->name = "windows-" + std::to_string(cp);
    page->icu = true;
  } else {
    return nullptr;
  }
  // The probe result decides the kind. Pages that fail the probe keep their name and are converted
  // through pooled converters.
  const bool single =
      page->icu ? FillTableIcu(page->name, page->to_unit) : FillTableIconv(page->name, page->to_unit);
  if (!single) {
    page->kind = page->icu ? Page::Kind::Icu : Page::Kind::Iconv;
    return page;
  }
  page->kind = Page::Kind::SingleByte;
  // In the Windows pages 1250 to 1258, bytes 0x80 to 0x9F that the converter leaves undefined
  // decode to the C1 control with the same value. For example, byte 0x81 becomes U+0081 and
  // encodes back to 0x81, instead of becoming U+FFFD.
  if (cp >= 1250 && cp <= 1258) {
    for (int b = 0x80; b <= 0x9F; ++b)
      if (page->to_unit[b] == 0xFFFF) page->to_unit[b] = static_cast<char16_t>(b);
  }
  page->to_byte = std::make_unique<std::array<uint16_t, 65536>>();
  page->to_byte->fill(0);
  // Because bytes are written from the highest down, the lowest byte is the one kept. If bytes
  // 0x20 and 0xA0 both gave U+0020, to_byte[0x20] would end up as 0x21, which encodes as byte
  // 0x20.
  for (int b = 255; b >= 0; --b) {  // the lowest byte wins where two give one unit
    const char16_t u = page->to_unit[b];
    if (u != 0xFFFF) (*page->to_byte)[u] = static_cast<uint16_t>(b + 1);
  }
  return page;
}

// Pages are made once and kept for the life of the process.
const Page* GetPage(uint32_t cp) {
  // One mutex guards the whole map, and MakePage runs while it is held, so the first use of any
  // page holds up every caller. A null result is stored as well, so an unknown page is probed only
  // once. Entries are never erased, so returned pointers stay valid.
  static std::mutex mutex;
  static Lasting<std::map<uint32_t, std::unique_ptr<Page>>> pages;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = pages->find(cp);
  if (it == pages->end()) it = pages->emplace(cp, MakePage(cp)).first;
  return it->second.get();
}

// Example: 0x1F600 minus 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the lead unit 0xD83D,
// and its lower ten bits, 0x200, give the trail unit 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool IsLead(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrail(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// ---- Unicode forms ----

Conversion DecodeUtf8(std::string_view s, std::u16string& out, bool chunk) {
  Conversion r{true, false, 0};
  // Each byte gives at most one unit, so the input size is enough to reserve.
  out.reserve(s.size());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b0 = static_cast<uint8_t>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    size_t len;
    // lo and hi limit only the first continuation byte. E0 needs A0..BF, which rejects overlong
    // forms. ED needs 80..9F, which rejects surrogates. F0 needs 90..BF, and F4 needs 80..8F,
    // which rejects anything above U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      r.lossy = true;
      ++i;
      continue;
    }
    size_t k = 1;
    bool bad = false;
    for (; k < len; ++k) {
      if (i + k >= n) {
        // In chunk mode a sequence cut by the end is not decoded. consumed points at its lead
        // byte, so the caller sends those bytes again with the next chunk.
        if (chunk) {
          r.consumed = i;
          return r;
        }
        bad = true;
        break;
      }
      const uint8_t b = static_cast<uint8_t>(s[i + k]);
      if (b < lo || b > hi) {
        bad = true;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (b & 0x3F);
    }
    // `i += k` skips the lead byte and the valid continuation bytes, but not the byte that broke
    // the sequence. That byte is read again as a new start. For example, E2 82 41 gives U+FFFD and
    // then "A".
    if (bad) {  // the valid part so far becomes one replacement
      out.push_back(kReplacement);
      r.lossy = true;
      i += k;
      continue;
    }
    AppendCodePoint(out, cp);
    i += len;
  }
  r.consumed = n;
  return r;
}

// Units are copied as they are, so lone surrogates pass through and are not replaced.
Conversion DecodeUtf16(std::string_view s, bool big_endian, std::u16string& out, bool chunk) {
  Conversion r{true, false, 0};
  size_t units = s.size() / 2;
  out.resize(units);
  for (size_t i = 0; i < units; ++i) {
    const uint8_t a = static_cast<uint8_t>(s[2 * i]), b = static_cast<uint8_t>(s[2 * i + 1]);
    out[i] = big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>(a | (b << 8));
  }
  if (chunk) {
    // In chunk mode a final lead surrogate is held back, so a pair split across chunks is not
    // broken. An odd last byte is left unconsumed as well. For example, 5 bytes ending in a
    // non-lead unit give 2 units with consumed = 4.
    if (units > 0 && IsLead(out[units - 1])) out.resize(--units);
    r.consumed = units * 2;
    return r;
  }
  // Outside chunk mode, an odd last byte becomes one replacement.
  if (s.size() % 2 != 0) {
    out.push_back(kReplacement);
    r.lossy = true;
  }
  r.consumed = s.size();
  return r;
}

Conversion DecodeUtf32(std::string_view s, bool big_endian, std::u16string& out, bool chunk) {
  Conversion r{true, false, 0};
  const size_t units = s.size() / 4;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data() + 4 * i);
    const char32_t cp = big_endian
                            ? (char32_t(p[0]) << 24) | (char32_t(p[1]) << 16) | (char32_t(p[2]) << 8) | p[3]
                            : (char32_t(p[3]) << 24) | (char32_t(p[2]) << 16) | (char32_t(p[1]) << 8) | p[0];
    // Values above U+10FFFF and values in the surrogate range cannot become UTF-16, so each
    // becomes one replacement.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      r.lossy = true;
    } else {
      AppendCodePoint(out, cp);
    }
  }
  // In chunk mode, 1 to 3 trailing bytes that do not fill a whole unit are left for the next
  // chunk.
  if (chunk) {
    r.consumed = units * 4;
    return r;
  }
  if (s.size() % 4 != 0) {
    out.push_back(kReplacement);
    r.lossy = true;
  }
  r.consumed = s.size();
  return r;
}

// UTF-16 output copies units as they are, even lone surrogates, and is never lossy. UTF-8 and
// UTF-32 output first join valid pairs into one code point.
Conversion EncodeUnicode(std::u16string_view t, uint32_t cp, std::string& out) {
  Conversion r{true, false, t.size()};
  auto put16 = [&](char16_t u) {
    if (cp == kCodePageUtf16BE) {
      out.push_back(static_cast<char>(u >> 8));
      out.push_back(static_cast<char>(u & 0xFF));
    } else {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    }
  };
  if (cp == kCodePageUtf16LE || cp == kCodePageUtf16BE) {
    out.reserve(t.size() * 2);
    for (char16_t u : t) put16(u);
    return r;
  }
  // Three bytes per unit is enough for UTF-8: a BMP unit needs at most three bytes, and a pair of
  // units needs four.
  out.reserve(cp == kCodePageUtf8 ? t.size() * 3 : t.size() * 4);
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (IsLead(t[i]) && i + 1 < t.size() && IsTrail(t[i + 1])) {
      c = 0x10000 + ((char32_t(t[i]) - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (IsLead(t[i]) || IsTrail(t[i])) {
      c = kReplacement;
      r.lossy = true;
    }
    if (cp == kCodePageUtf8) {
      AppendUtf8(c, out);
    } else {
      const bool be = cp == kCodePageUtf32BE;
      for (int k = 0; k < 4; ++k) {
        // For big-endian output the shifts are 24, 16, 8 and 0, so the high byte is written first.
        const int shift = be ? 24 - 8 * k : 8 * k;
        out.push_back(static_cast<char>((c >> shift) & 0xFF));
      }
    }
  }
  return r;
}

// ---- Single-byte pages ----

Conversion DecodeSingle(const Page& page, std::string_view s, std::u16string& out) {
  // Each byte becomes exactly one unit, so nothing is ever cut and every byte is consumed.
  Conversion r{true, false, s.size()};
  out.resize(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t u = page.to_unit[static_cast<uint8_t>(s[i])];
    if (u == 0xFFFF) {
      u = kReplacement;
      r.lossy = true;
    }
    out[i] = u;
  }
  return r;
}

Conversion EncodeSingle(const Page& page, std::u16string_view t, std::string& out) {
  Conversion r{true, false, t.size()};
  out.reserve(t.size());
  const auto& to_byte = *page.to_byte;
  for (size_t i = 0; i < t.size(); ++i) {
    const uint16_t b = to_byte[t[i]];
    if (b != 0) {
      out.push_back(static_cast<char>(b - 1));
      continue;
    }
    out.push_back('?');
    r.lossy = true;
    // When a valid surrogate pair cannot be mapped, its trail unit is skipped, so the pair gives
    // one '?' and not two.
    if (IsLead(t[i]) && i + 1 < t.size() && IsTrail(t[i + 1])) ++i;
  }
  return r;
}

// ---- iconv ----

// Runs iconv over the input into `out`, growing it geometrically. On EILSEQ
// (and on EINVAL when not `chunk`) `on_bad` advances the input past the bad
// sequence and gives the bytes written in its place. Returns the number of
// input bytes consumed.
template <typename OnBad>
size_t RunIconv(iconv_t cd, const char* data, size_t size, std::string& out, bool chunk, OnBad on_bad) {
  char* in = const_cast<char*>(data);
  size_t inleft = size;
  size_t used = 0;
  // The buffer starts at twice the input size plus 16 bytes. grow at least doubles it, so the
  // number of retries after E2BIG stays logarithmic.
  out.resize(size * 2 + 16);
  auto grow = [&](size_t at_least) { out.resize(std::max(out.size() * 2, used + at_least) + 16); };
  // Writes what iconv still holds and returns to the initial shift state.
  auto flush = [&]() {
    while (true) {
      char* outp = out.data() + used;
      size_t outleft = out.size() - used;
      const size_t r = iconv(cd, nullptr, nullptr, &outp, &outleft);
      used = static_cast<size_t>(outp - out.data());
      if (r != static_cast<size_t>(-1) || errno != E2BIG) return;
      grow(16);
    }
  };
  while (inleft > 0) {
    char* outp = out.data() + used;
    size_t outleft = out.size() - used;
    const size_t r = iconv(cd, &in, &inleft, &outp, &outleft);
    // errno is saved at once, because the code that follows could change it.
    const int err = errno;
    used = static_cast<size_t>(outp - out.data());
    if (r != static_cast<size_t>(-1)) continue;
    // On E2BIG, iconv has already moved `in` and `inleft` past what it converted, so the loop
    // continues from there into the larger buffer.
    if (err == E2BIG) {
      grow(16);
      continue;
    }
    // In chunk mode, EINVAL means the input ends inside a sequence. The loop stops and those bytes
    // are left out of the return value.
    if (err == EINVAL && chunk) break;
    if (err != EILSEQ && err != EINVAL) break;  // any other error: stop with what was converted
    // Flushing first writes any character iconv is still holding and returns it to the initial
    // state. This puts the replacement after the text before it.
    flush();
    const std::string_view replacement = on_bad(in, inleft, err == EINVAL);
    if (out.size() - used < replacement.size()) grow(replacement.size());
    std::memcpy(out.data() + used, replacement.data(), replacement.size());
    used += replacement.size();
  }
  flush();
  out.resize(used);
  return size - inleft;
}

void Utf16LeToUnits(const std::string& bytes, std::u16string& out) {
  // iconv writes whole UTF-16LE units, so halving the byte count gives the number of units.
  out.resize(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                   (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
}

Conversion DecodeIconv(const Page& page, std::string_view s, std::u16string& out, bool chunk) {
  Conversion r;
  Borrowed<IconvDecoding> cd(page, page.decoders);
  // If no converter can be opened, r is returned as declared, with nothing decoded.
  if (!cd.ok()) return r;
  std::string bytes;
  r.consumed =
      RunIconv(cd.get(), s.data(), s.size(), bytes, chunk, [&](char*& in, size_t& inleft, bool at_end) {
        r.lossy = true;
        // EILSEQ skips one byte and replaces it. EINVAL, which reaches here only outside chunk
        // mode, is a sequence cut by the end, so all remaining bytes give a single replacement.
        const size_t skip = at_end ? inleft : 1;
        in += skip;
        inleft -= skip;
        return std::string_view("\xFD\xFF", 2);  // U+FFFD, little-endian
      });
  Utf16LeToUnits(bytes, out);
  r.ok = true;
  return r;
}

Conversion DecodeIconvValidPrefix(const Page& page, std::string_view s, std::u16string& out) {
  Conversion r;
  Borrowed<IconvDecoding> cd(page, page.decoders);
  if (!cd.ok()) return r;
  std::string bytes;
  bool stopped = false;
  size_t stopped_at = 0;
  // A character cut by the end stops the run too, as in chunks.
  const size_t run =
      RunIconv(cd.get(), s.data(), s.size(), bytes, true, [&](char*& in, size_t& inleft, bool) {
        stopped = true;
        stopped_at = static_cast<size_t>(in - s.data());
        in += inleft;
        inleft = 0;
        return std::string_view("", 0);
      });
  // consumed is where the decodable prefix ends: either at the first bad byte, or, when none was
  // met, where RunIconv stopped, which excludes a cut sequence at the end.
  r.consumed = stopped ? stopped_at : run;
  Utf16LeToUnits(bytes, out);
  r.ok = true;
  return r;
}

Conversion EncodeIconv(const Page& page, std::u16string_view t, std::string& out) {
  Conversion r;
  Borrowed<IconvEncoding> cd(page, page.encoders);
  if (!cd.ok()) return r;
  // The units are handed to iconv as raw bytes. The encoder opened from "UTF-16LE" reads them two
  // bytes at a time.
  const char* base = reinterpret_cast<const char*>(t.data());
  RunIconv(cd.get(), base, t.size() * 2, out, false, [&](char*& in, size_t& inleft, bool) {
    r.lossy = true;
    // A bad unit is skipped alone, or together with its trail when it starts a valid pair, so one
    // character gives one '?'. `at` is the unit index of the failing position.
    size_t skip = inleft >= 2 ? 2 : inleft;
    const size_t at = static_cast<size_t>(in - base) / 2;
    if (inleft >= 4 && IsLead(t[at]) && IsTrail(t[at + 1])) skip = 4;
    in += skip;
    inleft -= skip;
    return std::string_view("?", 1);
  });
  r.ok = true;
  r.consumed = t.size();
  return r;
}

// ---- ICU ----

struct IcuContext {
  // The callbacks write into this, one instance per conversion call, on that call's stack.
  bool lossy = false;
};

void ToUnicodeReplace(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* err) {
  // Reasons above UCNV_IRREGULAR report reset, close or clone and are not errors. For unassigned,
  // illegal and irregular input, one U+FFFD is written and the error is cleared so conversion goes
  // on.
  if (reason > UCNV_IRREGULAR) return;
  static_cast<IcuContext*>(const_cast<void*>(context))->lossy = true;
  *err = U_ZERO_ERROR;
  const UChar replacement = kReplacement;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

void FromUnicodeReplace(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                        UConverterCallbackReason reason, UErrorCode* err) {
  // Same rule as ToUnicodeReplace, but the replacement written is '?'.
  if (reason > UCNV_IRREGULAR) return;
  static_cast<IcuContext*>(const_cast<void*>(context))->lossy = true;
  *err = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, err);
}

Conversion DecodeIcu(const Page& page, std::string_view s, std::u16string& out, bool chunk) {
  Conversion r;
  Borrowed<IcuConverting> converter(page, page.icu_converters);
  if (!converter.ok()) return r;
  UConverter* c = converter.get();
  // Each use sets the callback it needs, with its own context.
  IcuContext context;
  UErrorCode status = U_ZERO_ERROR;
  // The pooled converter is shared with EncodeIcu and keeps its callback between uses. The
  // callback is set again on every use so that it points at this call's context, not a context
  // that no longer exists.
  ucnv_setToUCallBack(c, ToUnicodeReplace, &context, nullptr, nullptr, &status);
  out.resize(s.size() + 16);
  const char* source = s.data();
  const char* source_end = s.data() + s.size();
  size_t used = 0;
  while (true) {
    UChar* target = reinterpret_cast<UChar*>(out.data()) + used;
    UChar* target_end = reinterpret_cast<UChar*>(out.data()) + out.size();
    status = U_ZERO_ERROR;
    // ucnv_toUnicode moves source and target forward. After an overflow the loop resumes from
    // where it stopped, in a buffer twice as large. Flush is off in chunk mode, so an incomplete
    // trailing sequence stays in the converter.
    ucnv_toUnicode(c, &target, target_end, &source, source_end, nullptr, !chunk, &status);
    used = static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    break;
  }
  out.resize(used);
  if (U_FAILURE(status)) return r;
  r.ok = true;
  r.lossy = context.lossy;
  r.consumed = s.size();
  if (chunk) {
    status = U_ZERO_ERROR;
    // The held bytes are taken off consumed. The converter is reset when it goes back to the pool,
    // so those bytes must come again at the start of the next chunk.
    const int32_t pending = ucnv_toUCountPending(c, &status);
    if (U_SUCCESS(status) && pending > 0) r.consumed -= static_cast<size_t>(pending);
  }
  return r;
}

Conversion EncodeIcu(const Page& page, std::u16string_view t, std::string& out) {
  Conversion r;
  Borrowed<IcuConverting> converter(page, page.icu_converters);
  if (!converter.ok()) return r;
  UConverter* c = converter.get();
  // Each use sets the callback it needs, with its own context.
  IcuContext context;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c, FromUnicodeReplace, &context, nullptr, nullptr, &status);
  out.resize(t.size() * 2 + 16);
  const UChar* source = reinterpret_cast<const UChar*>(t.data());
  const UChar* source_end = source + t.size();
  size_t used = 0;
  while (true) {
    char* target = out.data() + used;
    status = U_ZERO_ERROR;
    // Flush is always on, so the whole text is written out, including any final shift sequence.
    ucnv_fromUnicode(c, &target, out.data() + out.size(), &source, source_end, nullptr, true, &status);
    used = static_cast<size_t>(target - out.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    break;
  }
  out.resize(used);
  if (U_FAILURE(status)) return r;
  r.ok = true;
  r.lossy = context.lossy;
  r.consumed = t.size();
  return r;
}

Conversion DecodeAny(std::string_view bytes, uint32_t cp, std::u16string& out, bool chunk) {
  // out is cleared first, so a failed lookup leaves it empty.
  out.clear();
  const Page* page = GetPage(cp);
  if (page == nullptr) return {};
  switch (page->kind) {
    case Page::Kind::Unicode:
      if (cp == kCodePageUtf8) return DecodeUtf8(bytes, out, chunk);
      if (cp == kCodePageUtf16LE || cp == kCodePageUtf16BE)
        return DecodeUtf16(bytes, cp == kCodePageUtf16BE, out, chunk);
      return DecodeUtf32(bytes, cp == kCodePageUtf32BE, out, chunk);
    case Page::Kind::SingleByte:
      // Every byte of a single-byte page stands alone, so chunk mode needs no handling here.
      return DecodeSingle(*page, bytes, out);
    case Page::Kind::Iconv:
      return DecodeIconv(*page, bytes, out, chunk);
    case Page::Kind::Icu:
      return DecodeIcu(*page, bytes, out, chunk);
  }
  return {};
}

}  // namespace

// Asking this builds the page on first use, probing the converters.
bool IsKnownCodePage(uint32_t code_page) { return GetPage(code_page) != nullptr; }

bool IsSingleByteCodePage(uint32_t code_page) {
  const Page* page = GetPage(code_page);
  return page != nullptr && page->kind == Page::Kind::SingleByte;
}

std::string CodePageName(uint32_t code_page) {
  const Page* page = GetPage(code_page);
  return page == nullptr ? std::string() : page->name;
}

Conversion Decode(std::string_view bytes, uint32_t code_page, std::u16string& out) {
  return DecodeAny(bytes, code_page, out, false);
}

Conversion DecodeChunk(std::string_view bytes, uint32_t code_page, std::u16string& out) {
  return DecodeAny(bytes, code_page, out, true);
}

Conversion DecodeValidPrefix(std::string_view bytes, uint32_t code_page, std::u16string& out) {
  out.clear();
  const Page* page = GetPage(code_page);
  // Only iconv-backed multibyte pages take this path. All other kinds return an empty result.
  if (page == nullptr || page->kind != Page::Kind::Iconv) return {};
  return DecodeIconvValidPrefix(*page, bytes, out);
}

Conversion Encode(std::u16string_view text, uint32_t code_page, std::string& out) {
  out.clear();
  const Page* page = GetPage(code_page);
  if (page == nullptr) return {};
  switch (page->kind) {
    case Page::Kind::Unicode:
      return EncodeUnicode(text, code_page, out);
    case Page::Kind::SingleByte:
      return EncodeSingle(*page, text, out);
    case Page::Kind::Iconv:
      return EncodeIconv(*page, text, out);
    case Page::Kind::Icu:
      return EncodeIcu(*page, text, out);
  }
  return {};
}

std::u16string DecodeText(std::string_view bytes, uint32_t code_page) {
  std::u16string out;
  Decode(bytes, code_page, out);
  return out;
}

std::string EncodeText(std::u16string_view text, uint32_t code_page) {
  std::string out;
  Encode(text, code_page, out);
  return out;
}

uint32_t BomCodePage(std::string_view bytes, size_t* bom_length) {
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  uint32_t cp = 0;
  size_t length = 0;
  using namespace std::string_view_literals;
  // The order of checks matters. FF FE 00 00 must be tested before FF FE, or UTF-32LE would be
  // taken for UTF-16LE. Text without a byte-order mark gives 0 with a length of 0.
  if (starts("\xFF\xFE\x00\x00"sv)) {
    cp = kCodePageUtf32LE;
    length = 4;
  } else if (starts("\x00\x00\xFE\xFF"sv)) {
    cp = kCodePageUtf32BE;
    length = 4;
  } else if (starts("\xEF\xBB\xBF"sv)) {
    cp = kCodePageUtf8;
    length = 3;
  } else if (starts("\xFF\xFE"sv)) {
    cp = kCodePageUtf16LE;
    length = 2;
  } else if (starts("\xFE\xFF"sv)) {
    cp = kCodePageUtf16BE;
    length = 2;
  }
  if (bom_length != nullptr) *bom_length = length;
  return cp;
}

}  // namespace platform
