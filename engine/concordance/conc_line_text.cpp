#include "engine/concordance/conc_line_text.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "platform/utf.h"

namespace cv {

TConcLineText& TConcLineText::operator=(const TConcLineText& o) {
  if (this == &o) return *this;
  const size_t bytes = static_cast<size_t>(o.size_) * (o.wide_ ? 2 : 1);
  std::unique_ptr<uint8_t[]> d;
  if (bytes > 0) {
    d.reset(new uint8_t[bytes]);
    std::memcpy(d.get(), o.data_.get(), bytes);
  }
  data_ = std::move(d);
  size_ = o.size_;
  wide_ = o.wide_;
  return *this;
}

TConcLineText& TConcLineText::assign(const char16_t* p, size_t n) {
  if (n > UINT32_MAX) throw std::length_error("concordance line too long");
  char16_t high = 0;
  for (size_t i = 0; i < n; ++i) high = static_cast<char16_t>(high | p[i]);
  const bool wide = high >= 256;
  std::unique_ptr<uint8_t[]> d;
  if (n > 0) {
    d.reset(new uint8_t[n * (wide ? 2 : 1)]);
    if (wide)
      std::memcpy(d.get(), p, n * 2);
    else
      for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(p[i]);
  }
  data_ = std::move(d);
  size_ = static_cast<uint32_t>(n);
  wide_ = wide;
  return *this;
}

std::u16string TConcLineText::substr(size_t pos, size_t n) const {
  if (pos > size_) throw std::out_of_range("TConcLineText::substr");
  n = std::min(n, size_ - pos);
  if (wide_) return std::u16string(reinterpret_cast<const char16_t*>(data_.get()) + pos, n);
  std::u16string s(n, u'\0');
  const uint8_t* d = data_.get() + pos;
  for (size_t i = 0; i < n; ++i) s[i] = d[i];
  return s;
}

size_t TConcLineText::find(char16_t c, size_t from) const {
  for (size_t i = from; i < size_; ++i)
    if ((*this)[i] == c) return i;
  return npos;
}

size_t TConcLineText::rfind(char16_t c, size_t from) const {
  if (size_ == 0) return npos;
  for (size_t i = std::min<size_t>(from, size_ - 1) + 1; i-- > 0;)
    if ((*this)[i] == c) return i;
  return npos;
}

size_t TConcLineText::find(std::u16string_view s, size_t from) const {
  if (from > size_ || s.size() > size_ - from) return s.empty() && from <= size_ ? from : npos;
  for (size_t i = from; i + s.size() <= size_; ++i) {
    size_t j = 0;
    while (j < s.size() && (*this)[i + j] == s[j]) ++j;
    if (j == s.size()) return i;
  }
  return npos;
}

int TConcLineText::compare(size_t pos, size_t n, const TConcLineText& other, size_t other_pos,
                           size_t other_n) const {
  if (pos > size_ || other_pos > other.size_) throw std::out_of_range("TConcLineText::compare");
  n = std::min(n, size_ - pos);
  other_n = std::min(other_n, other.size_ - other_pos);
  const size_t m = std::min(n, other_n);
  for (size_t i = 0; i < m; ++i) {
    const char16_t a = (*this)[pos + i], b = other[other_pos + i];
    if (a != b) return a < b ? -1 : 1;
  }
  return n < other_n ? -1 : n > other_n ? 1 : 0;
}

bool operator==(const TConcLineText& a, const TConcLineText& b) {
  if (a.size_ != b.size_) return false;
  if (a.wide_ == b.wide_) return a.size_ == 0 || std::memcmp(a.data_.get(), b.data_.get(), a.size_ * (a.wide_ ? 2 : 1)) == 0;
  return a.compare(0, a.size_, b, 0, b.size_) == 0;
}

bool operator==(const TConcLineText& a, std::u16string_view b) {
  if (a.size_ != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

void PrintTo(const TConcLineText& text, std::ostream* os) { *os << '"' << platform::ToUtf8(text.str()) << '"'; }

}  // namespace cv
