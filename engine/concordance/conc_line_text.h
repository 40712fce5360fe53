// The text of a concordance line as a row keeps it: one exact heap block,
// one byte a character when every character is below 256, else two. A line
// of 1,000 characters of Latin text takes 1,000 bytes instead of the 2,000
// (and more, with a string's slack) of a UTF-16 string.
//
// Reads as a constant UTF-16 string (size, characters, substrings, finds,
// comparisons); changed only whole, by assigning a new text. Code that needs
// a std::u16string converts it (str() or the conversion), which copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace cv {

class TConcLineText {
 public:
  static constexpr size_t npos = std::u16string::npos;

  TConcLineText() = default;
  TConcLineText(const std::u16string& s) { assign(s.data(), s.size()); }
  TConcLineText(std::u16string_view s) { assign(s.data(), s.size()); }
  TConcLineText(const char16_t* s) { assign(std::u16string_view(s)); }
  TConcLineText(const TConcLineText& o) { *this = o; }
  TConcLineText(TConcLineText&& o) noexcept = default;
  TConcLineText& operator=(const TConcLineText& o);
  TConcLineText& operator=(TConcLineText&& o) noexcept = default;
  TConcLineText& operator=(const std::u16string& s) { return assign(s.data(), s.size()); }
  TConcLineText& operator=(std::u16string_view s) { return assign(s.data(), s.size()); }
  TConcLineText& operator=(const char16_t* s) { return assign(std::u16string_view(s)); }

  TConcLineText& assign(const char16_t* p, size_t n);
  TConcLineText& assign(std::u16string_view s) { return assign(s.data(), s.size()); }

  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether the characters take two bytes each (some character is 256 or more).
  bool wide() const { return wide_; }
  char16_t operator[](size_t i) const {
    return wide_ ? reinterpret_cast<const char16_t*>(data_.get())[i] : static_cast<char16_t>(data_[i]);
  }
  // As std::u16string's: out_of_range when pos > size.
  std::u16string substr(size_t pos = 0, size_t n = npos) const;
  size_t find(char16_t c, size_t from = 0) const;
  size_t rfind(char16_t c, size_t from = npos) const;
  size_t find(std::u16string_view s, size_t from = 0) const;
  // Characters [pos, pos + n) against the same of other, as std::u16string's compare.
  int compare(size_t pos, size_t n, const TConcLineText& other, size_t other_pos, size_t other_n) const;
  std::u16string str() const { return substr(0); }
  operator std::u16string() const { return str(); }
  void clear() {
    data_.reset();
    size_ = 0;
    wide_ = false;
  }
  void shrink_to_fit() {}

  friend bool operator==(const TConcLineText& a, const TConcLineText& b);
  friend bool operator==(const TConcLineText& a, std::u16string_view b);
  friend bool operator==(const TConcLineText& a, const std::u16string& b) { return a == std::u16string_view(b); }
  friend bool operator==(const TConcLineText& a, const char16_t* b) { return a == std::u16string_view(b); }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0;
  bool wide_ = false;
};

// For test output: the text as UTF-8.
void PrintTo(const TConcLineText& text, std::ostream* os);

}  // namespace cv
