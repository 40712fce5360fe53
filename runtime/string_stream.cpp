#include "runtime/string_stream.h"

#include <limits>
#include <vector>

namespace rt {
namespace {

// --- 8-bit conversion -------------------------------------------------------
// Latin-1 stand-in until the code-page layer is available; every code page is
// treated as ISO 8859-1 here.
std::string Encode8(std::u16string_view text, uint32_t /*code_page*/) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // one character, one replacement
      out.push_back('?');
    } else {
      out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    }
  }
  return out;
}

std::u16string Decode8(std::string_view bytes, uint32_t /*code_page*/) {
  std::u16string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) out.push_back(static_cast<char16_t>(b));
  return out;
}
// --- end of 8-bit conversion -------------------------------------------------

bool WriteCount(platform::Stream& s, size_t count) {
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const int32_t n = static_cast<int32_t>(count);
  return s.WriteValue(n);
}

}  // namespace

bool WriteAString(platform::Stream& s, std::u16string_view text, bool unicode, uint32_t code_page) {
  if (unicode) {
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) / 2) return false;
    if (!WriteCount(s, text.size())) return false;
    return text.empty() || s.WriteExact(text.data(), text.size() * sizeof(char16_t));
  }
  const std::string bytes = Encode8(text, code_page);
  if (!WriteCount(s, bytes.size())) return false;
  return bytes.empty() || s.WriteExact(bytes.data(), bytes.size());
}

bool ReadAString(platform::Stream& s, std::u16string& text, bool unicode, uint32_t code_page) {
  int32_t n = 0;
  if (!s.ReadValue(n) || n < 0) return false;
  const int64_t unit = unicode ? 2 : 1;
  if (static_cast<int64_t>(n) * unit > s.Remaining()) return false;
  if (unicode) {
    std::u16string result(static_cast<size_t>(n), u'\0');
    if (n > 0 && !s.ReadExact(result.data(), static_cast<size_t>(n) * 2)) return false;
    text = std::move(result);
    return true;
  }
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0 && !s.ReadExact(bytes.data(), bytes.size())) return false;
  text = Decode8(bytes, code_page);
  return true;
}

}  // namespace rt
