// Reading a text's bytes in chunks and decoding them to UTF-16, keeping for
// every character the byte position in the file where it starts.
//
// A source gives the bytes of a text at any 64-bit position: a file on disk
// (read through a stream, never whole) or an entry of a zip archive (read
// into memory once, its declared size capped and the bytes that came out
// checked). The decoder turns one stretch of raw bytes into characters:
// - UTF-16 in either byte order, UTF-8, or a Windows code page;
// - a stretch that is not the end of the text stops before a character cut
//   by its end (a UTF-8 sequence, a surrogate pair, an odd byte, a double-byte
//   character), so the next stretch starts exactly where this one stopped;
// - a NUL is a blank, never the end;
// - a byte that does not decode becomes U+FFFD;
// - each character's byte offset from the stretch start is kept (both units
//   of a surrogate pair get the offset of the pair), plus one entry for the
//   end of what was consumed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cv {

// Largest zip entry read into memory.
inline constexpr uint64_t kMaxZipEntryBytes = UINT64_C(1) << 31;

class TTextByteSource {
 public:
  virtual ~TTextByteSource() = default;
  virtual int64_t Size() const = 0;
  // Reads up to `count` bytes at `position`; answers the bytes actually read.
  virtual size_t ReadAt(int64_t position, uint8_t* buffer, size_t count) = 0;
};

// Null when the file cannot be opened.
std::unique_ptr<TTextByteSource> OpenTextFileSource(const std::u16string& path);
// Entry `entry_number` (1-based, in archive order) of a zip archive; null with
// a message when the archive or the entry cannot be read whole.
std::unique_ptr<TTextByteSource> OpenZipEntrySource(const std::u16string& archive, int32_t entry_number,
                                                    std::u16string* message = nullptr);
std::unique_ptr<TTextByteSource> MemoryTextSource(std::vector<uint8_t> bytes);

// Size of a zip entry as the archive declares it; -1 when it cannot be read.
int64_t ZipEntryDeclaredSize(const std::u16string& archive, int32_t entry_number);

// A text's encoding, decided once for the whole text (on its first bytes)
// before any of it is read.
enum class TTextEncoding : uint8_t {
  Utf16LE,
  Utf16BE,
  Utf8,
  CodePage  // a Windows code page
};

class TTextDecoder {
 public:
  // `code_page` is used for CodePage.
  TTextDecoder(TTextEncoding encoding, uint32_t code_page);

  // Decodes raw[0 .. length) appending to `out` and to `offsets` (each
  // character's offset from raw[0] plus `base`); `at_end` says that the text
  // ends after these bytes. Answers the bytes consumed.
  size_t Decode(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                std::vector<uint32_t>& offsets, uint32_t base = 0);
  // As Decode into emptied `out` and `offsets`, but UTF-8 text is written
  // over their old contents, so their storage is not cleared first.
  size_t DecodeReplacing(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                         std::vector<uint32_t>& offsets, uint32_t base = 0);

  // As DecodeReplacing, in pieces of about `piece` bytes, calling `between`
  // after each piece but the last (a long stretch leaves room for a yield).
  // The characters and offsets are those of one call: a character cut by a
  // piece's end starts the next piece, and double-byte pages cut pieces only
  // after a 7-bit byte (and decode the stretch again from its start, a
  // character at a time, when a piece has damaged bytes).
  size_t DecodeReplacingInPieces(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                                 std::vector<uint32_t>& offsets, uint32_t base, size_t piece,
                                 const std::function<void()>& between);

  TTextEncoding Encoding() const { return encoding_; }
  uint32_t CodePage() const { return code_page_; }

 private:
  size_t DecodeUtf16(const uint8_t* raw, size_t length, bool at_end, bool big_endian, std::u16string& out,
                     std::vector<uint32_t>& offsets, uint32_t base);
  // Writes from out[start] and offsets[start] on (start at most their size), dropping what lay beyond.
  size_t DecodeUtf8(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                    std::vector<uint32_t>& offsets, uint32_t base, size_t start);
  size_t DecodeSingleByte(const uint8_t* raw, size_t length, std::u16string& out,
                          std::vector<uint32_t>& offsets, uint32_t base);
  size_t DecodeMultiByte(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                         std::vector<uint32_t>& offsets, uint32_t base);
  // (`between` called after about every `piece` bytes, when given.)
  size_t DecodeDamagedDoubleByte(const uint8_t* raw, size_t length, bool at_end, std::u16string& out,
                                 std::vector<uint32_t>& offsets, uint32_t base, size_t piece = 0,
                                 const std::function<void()>& between = {});

  TTextEncoding encoding_;
  uint32_t code_page_;
  bool single_byte_ = false;
  bool double_byte_fell_back_ = false;  // the last double-byte stretch had damaged bytes
  std::vector<char16_t> byte_table_;    // single-byte pages
};

// The file format of a text as its first bytes tell it.
struct TTextFormatFound {
  uint8_t code = 1;    // 1 8-bit system, 2 8-bit language, 3 UTF-8, 4 UTF-16 LE, 8 UTF-16 BE
  uint8_t extra = 0;   // 1 when a byte-order mark decided
  int32_t detail = 0;  // byte-order-mark length
  uint32_t bom_length = 0;
};
TTextFormatFound DetectTextFormatOf(const uint8_t* bytes, size_t length);
// `length` less the bytes of a UTF-8 sequence that the end of raw[0 .. length)
// cuts short.
size_t Utf8WholeLength(const uint8_t* raw, size_t length);

}  // namespace cv
