// Little-endian bytes as the suite's files and list streams lay them out, for
// tests that build a file or a stream by hand from its layout.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace cv_test {

static_assert(std::endian::native == std::endian::little, "the layouts are little-endian");

// Appends the bytes of `v`.
template <typename T>
void AppendLE(std::vector<uint8_t>& out, T v) {
  static_assert(std::is_arithmetic_v<T>);
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof v);
  out.insert(out.end(), raw, raw + sizeof raw);
}

// Writes the bytes of `v` at `at`, over bytes already there.
template <typename T>
void PutLE(std::vector<uint8_t>& out, size_t at, T v) {
  static_assert(std::is_arithmetic_v<T>);
  std::memcpy(out.data() + at, &v, sizeof v);
}

// The runtime's string form: a 32-bit count of UTF-16 units, then the units.
inline void AppendString16(std::vector<uint8_t>& out, const std::u16string& s) {
  AppendLE(out, static_cast<int32_t>(s.size()));
  for (char16_t c : s) AppendLE(out, static_cast<uint16_t>(c));
}

// The same as a chain: Bytes().I32(1).Str(u"a").data
struct Bytes {
  std::vector<uint8_t> data;
  Bytes& U8(uint8_t v) {
    data.push_back(v);
    return *this;
  }
  Bytes& I32(int32_t v) {
    AppendLE(data, v);
    return *this;
  }
  Bytes& F32(float v) {
    AppendLE(data, v);
    return *this;
  }
  Bytes& Zeros(size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
  }
  Bytes& Str(const std::u16string& s) {
    AppendString16(data, s);
    return *this;
  }
};

}  // namespace cv_test
