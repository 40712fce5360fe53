#include "include/cardinal_to_unicode_name.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "unicode_names/name_table.h"

namespace {

constexpr std::size_t kBufferUnits = 101;
constexpr std::size_t kMaxNameUnits = kBufferUnits - 1;

}  // namespace

extern "C" void CardinalToUnicodeName(uint32_t code_point, char16_t* buffer) {
  std::memset(buffer, 0, kBufferUnits * sizeof(char16_t));
  try {
    std::u16string name;
    cv::unicode_names::NameOfCodePoint(static_cast<int32_t>(code_point), name);
    std::copy_n(name.data(), std::min(name.size(), kMaxNameUnits), buffer);
  } catch (...) {
    // Nothing may unwind into a C caller; out of memory leaves an empty name.
  }
}
