// The text of a concordance line as a row keeps it: a stretch of a shared,
// never-changing block of characters, one byte a character when every
// character is below 256, else two, followed by up to two blanks that are
// not stored. A line of 1,000 characters of Latin text takes at most 1,000
// bytes instead of the 2,000 (and more, with a string's slack) of a UTF-16
// string; lines captured from overlapping stretches of a text share the
// characters they have in common (TConcLineStore).
//
// Reads as a constant UTF-16 string (size, characters, substrings, finds,
// comparisons); changed only whole, by assigning a new text. Copies share
// the block. Code that needs a std::u16string converts it (str() or an
// explicit conversion), which copies; so does making one from a string.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace cv {

// Characters that lines point into: written once, up to `used`, and never
// changed afterwards.
struct TConcTextBlock {
  std::unique_ptr<uint8_t[]> data;
  size_t capacity = 0;  // characters
  size_t used = 0;
  bool wide = false;
};

class TConcLineText {
 public:
  static constexpr size_t npos = std::u16string::npos;

  TConcLineText() = default;
  explicit TConcLineText(const std::u16string& s) { assign(s.data(), s.size()); }
  explicit TConcLineText(std::u16string_view s) { assign(s.data(), s.size()); }
  explicit TConcLineText(const char16_t* s) { assign(std::u16string_view(s)); }
  TConcLineText(const TConcLineText& o) = default;
  TConcLineText(TConcLineText&& o) noexcept = default;
  TConcLineText& operator=(const TConcLineText& o) = default;
  TConcLineText& operator=(TConcLineText&& o) noexcept = default;
  TConcLineText& operator=(const std::u16string& s) { return assign(s.data(), s.size()); }
  TConcLineText& operator=(std::u16string_view s) { return assign(s.data(), s.size()); }
  TConcLineText& operator=(const char16_t* s) { return assign(std::u16string_view(s)); }

  TConcLineText& assign(const char16_t* p, size_t n);
  TConcLineText& assign(std::u16string_view s) { return assign(s.data(), s.size()); }

  size_t size() const { return size_ + pad_; }
  size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  // Whether the characters take two bytes each (some character is 256 or more).
  bool wide() const { return wide_; }
  char16_t operator[](size_t i) const {
    if (i >= size_) return u' ';
    return wide_ ? reinterpret_cast<const char16_t*>(Data())[i] : static_cast<char16_t>(Data()[i]);
  }
  // As std::u16string's: out_of_range when pos > size.
  std::u16string substr(size_t pos = 0, size_t n = npos) const;
  // substr(pos, n) into out, whose storage is used again.
  void CopyTo(size_t pos, size_t n, std::u16string& out) const;
  size_t find(char16_t c, size_t from = 0) const;
  size_t rfind(char16_t c, size_t from = npos) const;
  size_t find(std::u16string_view s, size_t from = 0) const;
  // Characters [pos, pos + n) against the same of other, as std::u16string's compare.
  int compare(size_t pos, size_t n, const TConcLineText& other, size_t other_pos, size_t other_n) const;
  std::u16string str() const { return substr(0); }
  explicit operator std::u16string() const { return str(); }
  void clear() { *this = TConcLineText(); }
  void shrink_to_fit() {}
  // Characters the block the text lives in holds (its own and others').
  size_t BlockCharacters() const { return block_ ? block_->capacity : 0; }

  friend bool operator==(const TConcLineText& a, const TConcLineText& b);
  friend bool operator==(const TConcLineText& a, std::u16string_view b);
  friend bool operator==(const TConcLineText& a, const std::u16string& b) {
    return a == std::u16string_view(b);
  }
  friend bool operator==(const TConcLineText& a, const char16_t* b) { return a == std::u16string_view(b); }

 private:
  friend class TConcLineStore;
  TConcLineText(std::shared_ptr<const TConcTextBlock> block, size_t offset, size_t size, uint8_t pad);
  const uint8_t* Data() const { return block_->data.get() + offset_ * (wide_ ? 2 : 1); }
  // Characters [pos, pos + n) of the stored ones, widened, appended to out.
  void AppendStored(size_t pos, size_t n, std::u16string& out) const;

  std::shared_ptr<const TConcTextBlock> block_;
  uint32_t offset_ = 0;  // of the first character in the block
  uint32_t size_ = 0;    // stored characters
  uint8_t pad_ = 0;      // blanks after them
  bool wide_ = false;
};

// Makes the texts of the lines a search captures. A line whose stretch of
// the searched buffer overlaps the previous line's (of the same width) and
// whose first characters are that line's last ones takes them from the
// block and has only the rest written after them; any other line is written
// whole. Each text is checked character for character before it is shared.
//
// A line added stays only once it is kept: the next Add takes back what an
// unkept line wrote (so lines a search drops leave nothing in the blocks),
// and the unkept line must be gone by then.
//
// Blocks grow from 16K characters to 1M as lines come; when the store goes,
// the blocks it was writing are cut to what they hold, so a text with a few
// lines keeps no more than their characters.
class TConcLineStore {
 public:
  TConcLineStore() = default;
  TConcLineStore(const TConcLineStore&) = delete;
  TConcLineStore& operator=(const TConcLineStore&) = delete;
  ~TConcLineStore();

  // The line read from buffer `buffer` (a number that changes with the
  // buffer) at index `raw_start`: its n cleaned characters and `pad` blanks.
  TConcLineText Add(uint64_t buffer, int64_t raw_start, const char16_t* text, size_t n, uint8_t pad);
  // The line last added stays.
  void Keep() { pending_ = false; }
  // Characters written into blocks for the lines kept and the one pending.
  uint64_t CharactersWritten() const { return written_; }

 private:
  struct TLast {
    std::shared_ptr<TConcTextBlock> block;
    uint64_t buffer = 0;
    int64_t raw_start = -1;
    size_t offset = 0, size = 0;
  };
  TLast narrow_, wide_;
  uint64_t written_ = 0;
  // The line added last and not kept: what its width's state was before.
  bool pending_ = false;
  bool pending_wide_ = false;
  TLast before_;
  size_t before_used_ = 0;
  uint64_t before_written_ = 0;
};

// For test output: the text as UTF-8.
void PrintTo(const TConcLineText& text, std::ostream* os);

}  // namespace cv
