#include "engine/texts/text_decoding.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/file_buffer_type.h"

namespace cv {

namespace {

class FileSource : public TTextByteSource {
 public:
  explicit FileSource(std::unique_ptr<platform::FileStream> s) : s_(std::move(s)), size_(s_->Size()) {}
  int64_t Size() const override { return size_; }
  size_t ReadAt(int64_t position, uint8_t* buffer, size_t count) override {
    if (position < 0 || position >= size_ || !s_->Seek(position)) return 0;
    size_t got = 0;
    while (got < count) {
      const size_t n = s_->Read(buffer + got, count - got);
      if (n == 0) break;
      got += n;
    }
    return got;
  }

 private:
  std::unique_ptr<platform::FileStream> s_;
  int64_t size_;
};

class MemorySource : public TTextByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  size_t ReadAt(int64_t position, uint8_t* buffer, size_t count) override {
    if (position < 0 || static_cast<uint64_t>(position) >= bytes_.size()) return 0;
    const size_t n = std::min(count, bytes_.size() - static_cast<size_t>(position));
    std::memcpy(buffer, bytes_.data() + position, n);
    return n;
  }

 private:
  std::vector<uint8_t> bytes_;
};

constexpr char16_t kReplacement = 0xFFFD;

inline char16_t NoNul(char16_t c) { return c == 0 ? u' ' : c; }

// Length of the UTF-8 sequence led by `b`, 0 for a byte that cannot lead one.
inline int Utf8Length(uint8_t b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

// True when `c` may follow lead byte `lead` as its first continuation byte.
inline bool Utf8SecondOk(uint8_t lead, uint8_t c) {
  switch (lead) {
    case 0xE0:
      return c >= 0xA0 && c <= 0xBF;
    case 0xED:
      return c >= 0x80 && c <= 0x9F;
    case 0xF0:
      return c >= 0x90 && c <= 0xBF;
    case 0xF4:
      return c >= 0x80 && c <= 0x8F;
    default:
      return (c & 0xC0) == 0x80;
  }
}

}  // namespace

std::unique_ptr<TTextByteSource> OpenTextFileSource(const std::u16string& path) {
  auto s = platform::FileStream::Open(platform::ToUtf8(path), platform::FileStream::Mode::Read);
  if (!s) return nullptr;
  return std::make_unique<FileSource>(std::move(s));
}

namespace {
// The texts of a run are read one after another, often many entries of one
// archive: the archives stay open between them (opened again when the file
// changes), so a central directory is read once, not once per entry.
platform::ZipArchive* OpenArchive(const std::u16string& archive) {
  thread_local platform::ZipArchiveCache archives(2);
  return archives.Get(platform::ToUtf8(archive));
}
}  // namespace

int64_t ZipEntryDeclaredSize(const std::u16string& archive, int32_t entry_number) {
  if (entry_number < 1) return -1;
  const platform::ZipArchive* zip = OpenArchive(archive);
  if (!zip) return -1;
  platform::ZipEntryInfo info;
  if (!zip->EntryDetails(entry_number - 1, info) || info.is_directory) return -1;
  return info.size > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(info.size);
}

std::unique_ptr<TTextByteSource> OpenZipEntrySource(const std::u16string& archive, int32_t entry_number,
                                                    std::u16string* message) {
  auto fail = [&](std::u16string text) -> std::unique_ptr<TTextByteSource> {
    if (message) *message = std::move(text);
    return nullptr;
  };
  if (entry_number < 1) return fail(u"no such zip entry");
  const platform::ZipArchive* zip = OpenArchive(archive);
  if (!zip) return fail(u"cannot open zip archive " + archive);
  platform::ZipEntryInfo info;
  if (!zip->EntryDetails(entry_number - 1, info) || info.is_directory)
    return fail(u"cannot read zip entry " + platform::FromUtf8(std::to_string(entry_number)));
  if (info.size > kMaxZipEntryBytes) return fail(u"zip entry too large: " + platform::FromUtf8(info.name));
  std::vector<uint8_t> bytes;
  // Extract checks the bytes that come out against the declared size and the checksum.
  if (!zip->Extract(entry_number - 1, kMaxZipEntryBytes, bytes) || bytes.size() != info.size)
    return fail(u"zip entry damaged: " + platform::FromUtf8(info.name));
  return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<TTextByteSource> MemoryTextSource(std::vector<uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

size_t Utf8WholeLength(const uint8_t* raw, size_t length) {
  for (size_t back = 1; back <= 3 && back <= length; ++back) {
    const uint8_t b = raw[length - back];
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
    return static_cast<size_t>(Utf8Length(b)) > back ? length - back : length;
  }
  return length;
}

TTextFormatFound DetectTextFormatOf(const uint8_t* bytes, size_t length) {
  TTextFormatFound f;
  const uint8_t* start = bytes;
  const rt::FileBufferTypeAnswer a = rt::FileBufferType(start, length);
  f.code = a.code;
  f.extra = a.extra;
  f.detail = a.detail;
  f.bom_length = static_cast<uint32_t>(start - bytes);
  return f;
}

TTextDecoder::TTextDecoder(TTextEncoding encoding, uint32_t code_page)
    : encoding_(encoding), code_page_(code_page) {
  if (encoding_ == TTextEncoding::CodePage) {
    if (code_page_ == platform::kCodePageUtf8) {
      encoding_ = TTextEncoding::Utf8;
    } else if (code_page_ == platform::kCodePageUtf16LE) {
      encoding_ = TTextEncoding::Utf16LE;
    } else if (code_page_ == platform::kCodePageUtf16BE) {
      encoding_ = TTextEncoding::Utf16BE;
    } else if (!platform::IsKnownCodePage(code_page_)) {
      code_page_ = platform::kCodePageWesternEurope;
    }
  }
  if (encoding_ == TTextEncoding::CodePage && platform::IsSingleByteCodePage(code_page_)) {
    single_byte_ = true;
    byte_table_.resize(256);
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      std::u16string one;
      platform::Decode(std::string_view(&byte, 1), code_page_, one);
      byte_table_[static_cast<size_t>(b)] = one.size() == 1 ? NoNul(one[0]) : kReplacement;
    }
  }
}

size_t TTextDecoder::Decode(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                            std::vector<uint32_t>& offsets, uint32_t base) {
  switch (encoding_) {
    case TTextEncoding::Utf16LE:
      return DecodeUtf16(raw, length, at_end, false, out, offsets, base);
    case TTextEncoding::Utf16BE:
      return DecodeUtf16(raw, length, at_end, true, out, offsets, base);
    case TTextEncoding::Utf8:
      return DecodeUtf8(raw, length, at_end, out, offsets, base, out.size());
    case TTextEncoding::CodePage:
      if (single_byte_) return DecodeSingleByte(raw, length, out, offsets, base);
      return DecodeMultiByte(raw, length, at_end, out, offsets, base);
  }
  return 0;
}

size_t TTextDecoder::DecodeUtf16(const uint8_t* raw, size_t length, bool at_end, bool big_endian,
                                 std::u16string& out, std::vector<uint32_t>& offsets, uint32_t base) {
  size_t units = length / 2;
  if (!at_end && units > 0) {
    const size_t k = (units - 1) * 2;
    const char16_t last = big_endian ? static_cast<char16_t>((raw[k] << 8) | raw[k + 1])
                                     : static_cast<char16_t>(raw[k] | (raw[k + 1] << 8));
    if (last >= 0xD800 && last <= 0xDBFF) --units;  // keep a pair whole for the next stretch
  }
  const size_t o = out.size();
  out.resize(o + units);
  offsets.resize(o + units);
  char16_t* dst = out.data() + o;
  uint32_t* off = offsets.data() + o;
  for (size_t i = 0; i < units; ++i) {
    const uint8_t a = raw[2 * i], b = raw[2 * i + 1];
    const char16_t c = big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>(a | (b << 8));
    dst[i] = NoNul(c);
    // Both units of a surrogate pair start where the pair starts.
    const bool pair_end = c >= 0xDC00 && c <= 0xDFFF && i > 0 && dst[i - 1] >= 0xD800 && dst[i - 1] <= 0xDBFF;
    off[i] = base + static_cast<uint32_t>(2 * (pair_end ? i - 1 : i));
  }
  // An odd last byte at the end of a text is no character.
  return at_end ? length : units * 2;
}

namespace {

// Bytes of the character that `b` leads in a double-byte page; 0 when the
// page is not one whose characters are told by their lead byte.
int DoubleByteLength(uint32_t cp, uint8_t b) {
  if (b < 0x80) return 1;
  switch (cp) {
    case 932:
      return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
    case 936:
    case 949:
    case 950:
      return (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    default:
      return 0;
  }
}

}  // namespace

size_t TTextDecoder::DecodeReplacing(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                                     std::vector<uint32_t>& offsets, uint32_t base) {
  if (encoding_ == TTextEncoding::Utf8) return DecodeUtf8(raw, length, at_end, out, offsets, base, 0);
  out.clear();
  offsets.clear();
  return Decode(raw, length, at_end, out, offsets, base);
}

size_t TTextDecoder::DecodeReplacingInPieces(const uint8_t* raw, size_t length, bool at_end,
                                             std::u16string& out, std::vector<uint32_t>& offsets,
                                             uint32_t base, size_t piece,
                                             const std::function<void()>& between) {
  if (piece == 0 || length <= piece) return DecodeReplacing(raw, length, at_end, out, offsets, base);
  const bool double_byte =
      encoding_ == TTextEncoding::CodePage && !single_byte_ && DoubleByteLength(code_page_, 0x81) != 0;
  out.clear();
  offsets.clear();
  size_t pos = 0;
  size_t want = piece;
  while (pos < length) {
    size_t k = std::min(want, length - pos);
    const bool last = pos + k == length;
    if (double_byte && !last) {
      // Cut after a 7-bit byte: no character, whole or damaged, goes on across it.
      while (k > 0 && raw[pos + k - 1] >= 0x80) --k;
      if (k == 0) {
        want += piece;
        continue;
      }
    }
    const size_t used = Decode(raw + pos, k, last && at_end, out, offsets, base + static_cast<uint32_t>(pos));
    if (double_byte && double_byte_fell_back_) {
      // Damaged bytes are decoded one character at a time over the whole
      // stretch, `between` called as it goes.
      out.clear();
      offsets.clear();
      return DecodeDamagedDoubleByte(raw, length, at_end, out, offsets, base, piece, between);
    }
    pos += used;
    if (last && used < k) break;  // the rest is a character cut by the stretch's end
    // A character longer than the piece needs a longer piece.
    want = used == 0 ? want + piece : piece;
    if (pos < length && between) between();
  }
  return pos;
}

size_t TTextDecoder::DecodeUtf8(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                                std::vector<uint32_t>& offsets, uint32_t base, size_t start) {
  const size_t o = start;
  // Never more units than bytes; only storage beyond the old size is cleared.
  out.resize(o + length);
  offsets.resize(o + length);
  char16_t* dst = out.data() + o;
  uint32_t* off = offsets.data() + o;
  size_t w = 0;
  size_t i = 0;
  const __m128i zero = _mm_setzero_si128(), blank = _mm_set1_epi8(' '), four = _mm_set1_epi32(4);
  while (i < length) {
    // Runs of 7-bit bytes sixteen at a time (SSE2): widened to units, NUL
    // made a blank, offsets counted up.
    while (i + 16 <= length) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
      if (_mm_movemask_epi8(v)) break;
      const __m128i units = _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, zero), blank));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), _mm_unpacklo_epi8(units, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w + 8), _mm_unpackhi_epi8(units, zero));
      const uint32_t at = base + static_cast<uint32_t>(i);
      __m128i o = _mm_setr_epi32(static_cast<int>(at), static_cast<int>(at + 1), static_cast<int>(at + 2),
                                 static_cast<int>(at + 3));
      for (int k = 0; k < 16; k += 4, o = _mm_add_epi32(o, four))
        _mm_storeu_si128(reinterpret_cast<__m128i*>(off + w + k), o);
      w += 16;
      i += 16;
    }
    // Shorter runs of 7-bit bytes eight at a time.
    while (i + 8 <= length) {
      uint64_t v;
      std::memcpy(&v, raw + i, 8);
      if (v & UINT64_C(0x8080808080808080)) break;
      for (int k = 0; k < 8; ++k) {
        dst[w + k] = NoNul(raw[i + k]);
        off[w + k] = base + static_cast<uint32_t>(i + k);
      }
      w += 8;
      i += 8;
    }
    if (i >= length) break;
    const uint8_t b = raw[i];
    if (b < 0x80) {
      dst[w] = NoNul(b);
      off[w++] = base + static_cast<uint32_t>(i++);
      continue;
    }
    const int n = Utf8Length(b);
    if (n == 0) {
      dst[w] = kReplacement;
      off[w++] = base + static_cast<uint32_t>(i++);
      continue;
    }
    // Count the continuation bytes that are there and valid.
    size_t have = 1;
    bool bad = false;
    for (int k = 1; k < n; ++k) {
      if (i + k >= length) break;
      const uint8_t c = raw[i + k];
      if (k == 1 ? !Utf8SecondOk(b, c) : (c & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      ++have;
    }
    if (!bad && have < static_cast<size_t>(n)) {
      if (!at_end) break;  // cut by the stretch's end: the next one starts here
      bad = true;
    }
    if (bad) {
      dst[w] = kReplacement;
      off[w++] = base + static_cast<uint32_t>(i++);
      continue;
    }
    uint32_t cp;
    if (n == 2) {
      cp = ((b & 0x1Fu) << 6) | (raw[i + 1] & 0x3Fu);
    } else if (n == 3) {
      cp = ((b & 0x0Fu) << 12) | ((raw[i + 1] & 0x3Fu) << 6) | (raw[i + 2] & 0x3Fu);
    } else {
      cp = ((b & 0x07u) << 18) | ((raw[i + 1] & 0x3Fu) << 12) | ((raw[i + 2] & 0x3Fu) << 6) |
           (raw[i + 3] & 0x3Fu);
    }
    const uint32_t at = base + static_cast<uint32_t>(i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      dst[w] = static_cast<char16_t>(0xD800 + (cp >> 10));
      off[w++] = at;
      dst[w] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      off[w++] = at;
    } else {
      dst[w] = static_cast<char16_t>(cp);
      off[w++] = at;
    }
    i += static_cast<size_t>(n);
  }
  out.resize(o + w);
  offsets.resize(o + w);
  return i;
}

size_t TTextDecoder::DecodeSingleByte(const uint8_t* raw, size_t length, std::u16string& out,
                                      std::vector<uint32_t>& offsets, uint32_t base) {
  const size_t o = out.size();
  out.resize(o + length);
  offsets.resize(o + length);
  char16_t* dst = out.data() + o;
  uint32_t* off = offsets.data() + o;
  const char16_t* table = byte_table_.data();
  for (size_t i = 0; i < length; ++i) {
    dst[i] = table[raw[i]];
    off[i] = base + static_cast<uint32_t>(i);
  }
  return length;
}

namespace {

// Appends `text`'s characters (one unit or a surrogate pair each), paired in
// order with the byte offsets in `starts`; false, leaving `out` and `offsets`
// as they were, when the counts differ.
bool PairCharacters(const std::u16string& text, const std::vector<uint32_t>& starts, std::u16string& out,
                    std::vector<uint32_t>& offsets, uint32_t base) {
  const size_t o = out.size();
  size_t u = 0, k = 0;
  while (u < text.size() && k < starts.size()) {
    const char16_t c = text[u];
    const bool pair =
        c >= 0xD800 && c <= 0xDBFF && u + 1 < text.size() && text[u + 1] >= 0xDC00 && text[u + 1] <= 0xDFFF;
    out.push_back(NoNul(c));
    offsets.push_back(base + starts[k]);
    if (pair) {
      out.push_back(text[u + 1]);
      offsets.push_back(base + starts[k]);
      ++u;
    }
    ++u;
    ++k;
  }
  if (u == text.size() && k == starts.size()) return true;
  out.resize(o);
  offsets.resize(o);
  return false;
}

// Decodes the character at raw[i] as the shortest prefix of up to 4 bytes
// that decodes whole; a byte that starts none becomes U+FFFD. Returns the
// bytes used, 0 when a character may be cut by the end of a stretch that is
// not the last.
size_t DecodeOneCharacter(uint32_t code_page, const uint8_t* raw, size_t length, bool at_end, size_t i,
                          std::u16string& one, std::u16string& out, std::vector<uint32_t>& offsets,
                          uint32_t base) {
  const uint32_t at = base + static_cast<uint32_t>(i);
  size_t used = 0;
  for (size_t n = 1; n <= 4 && i + n <= length; ++n) {
    const platform::Conversion c =
        platform::DecodeChunk(std::string_view(reinterpret_cast<const char*>(raw + i), n), code_page, one);
    if (c.consumed == n && !one.empty()) {
      used = n;
      break;
    }
  }
  if (used == 0) {
    if (!at_end && length - i < 4) return 0;  // a character cut by the stretch's end
    out.push_back(kReplacement);
    offsets.push_back(at);
    return 1;
  }
  for (char16_t c : one) {
    out.push_back(NoNul(c));
    offsets.push_back(at);
  }
  return used;
}

}  // namespace

// Double-byte pages: characters are told by their lead bytes and the stretch
// is decoded in one call. Where that call replaced nothing, every character
// was read whole from its lead byte and pairs up with it. Where it replaced
// damaged bytes, its characters may start elsewhere however many there are
// (a lead byte whose trail byte fails gives U+FFFD, and the character after
// it may take the next lead byte's place), so the stretch is read as
// decoding one character at a time reads it: each run of valid characters
// in one call, the bytes where one fails a character at a time. Every other
// multibyte page is decoded a character at a time.
size_t TTextDecoder::DecodeMultiByte(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                                     std::vector<uint32_t>& offsets, uint32_t base) {
  std::u16string one;
  if (DoubleByteLength(code_page_, 0x81) != 0) {
    std::vector<uint32_t> starts;
    starts.reserve(length);
    size_t i = 0;
    while (i < length) {
      const size_t n = static_cast<size_t>(DoubleByteLength(code_page_, raw[i]));
      if (i + n > length) {
        if (!at_end) break;
        starts.push_back(static_cast<uint32_t>(i));  // a lone lead byte at the end
        i = length;
        break;
      }
      starts.push_back(static_cast<uint32_t>(i));
      i += n;
    }
    std::u16string text;
    const platform::Conversion c =
        platform::Decode(std::string_view(reinterpret_cast<const char*>(raw), i), code_page_, text);
    if (c.ok && !c.lossy && PairCharacters(text, starts, out, offsets, base)) {
      double_byte_fell_back_ = false;
      return i;
    }
    double_byte_fell_back_ = true;
    return DecodeDamagedDoubleByte(raw, length, at_end, out, offsets, base);
  }
  size_t i = 0;
  while (i < length) {
    const size_t used = DecodeOneCharacter(code_page_, raw, length, at_end, i, one, out, offsets, base);
    if (used == 0) break;
    i += used;
  }
  return i;
}

// A character starts where the decoding one character at a time lands, and
// a valid character in one call is the one that decoding reads there too
// (its shorter prefixes are cut characters), so a run of valid characters
// told by their lead bytes is decoded in one call. The run's window starts
// small after damage and doubles while the text stays clean, so that dense
// damage costs no more than sparse.
size_t TTextDecoder::DecodeDamagedDoubleByte(const uint8_t* raw, size_t length, bool at_end,
                                             std::u16string& out, std::vector<uint32_t>& offsets,
                                             uint32_t base, size_t piece,
                                             const std::function<void()>& between) {
  constexpr size_t kSmallestWindow = 256;
  // (No window longer than a piece between two calls of `between`.)
  const size_t largest =
      piece > 0 && between ? std::clamp(piece, kSmallestWindow, size_t{1} << 20) : size_t{1} << 20;
  std::u16string text, one;
  std::vector<uint32_t> starts;
  size_t window = kSmallestWindow;
  size_t i = 0;
  size_t paced_at = largest;
  while (i < length) {
    if (i >= paced_at) {
      if (between) between();
      paced_at = i + largest;
    }
    const size_t span = std::min(window, length - i);
    const platform::Conversion c = platform::DecodeValidPrefix(
        std::string_view(reinterpret_cast<const char*>(raw + i), span), code_page_, text);
    const size_t clean = c.ok ? c.consumed : 0;
    if (clean > 0) {
      starts.clear();
      size_t k = 0;
      while (k < clean) {
        starts.push_back(static_cast<uint32_t>(k));
        k += static_cast<size_t>(DoubleByteLength(code_page_, raw[i + k]));
      }
      const uint32_t at = base + static_cast<uint32_t>(i);
      if (k == clean && PairCharacters(text, starts, out, offsets, at)) {
        i += clean;
      } else {
        // Characters not told by their lead bytes: one at a time.
        for (const size_t end = i + clean; i < end;) {
          const size_t used = DecodeOneCharacter(code_page_, raw, length, at_end, i, one, out, offsets, base);
          if (used == 0) return i;
          i += used;
        }
      }
      if (clean == span) {
        window = std::min(window * 2, largest);
        continue;
      }
    }
    if (i >= length) break;
    // Damaged bytes, or a character cut by the window's or the stretch's end.
    window = kSmallestWindow;
    const size_t used = DecodeOneCharacter(code_page_, raw, length, at_end, i, one, out, offsets, base);
    if (used == 0) break;
    i += used;
  }
  return i;
}

}  // namespace cv
