// Text-format values shared by the lists and the search engine.
#pragma once
#include <cstdint>

namespace rt {

// A text format of 4 is UTF-16; 1 to 3 are 8-bit forms; 0 not set yet.
inline constexpr uint8_t kTextFormatUnicode = 4;

}  // namespace rt
