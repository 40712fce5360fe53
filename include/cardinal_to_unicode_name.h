// The character-name library's one export.
#pragma once

#include <cstdint>

extern "C" {

// Writes the Unicode 5.0.0 character name of `code_point` into `buffer` as
// NUL-terminated UTF-16: the first 101 units (202 bytes) are cleared, then at
// most 100 units of the name are copied. Code points without a name of their
// own (and every value above U+10FFFD) give "unknown"; control characters give
// "<control>". `buffer` must hold at least 101 units.
__attribute__((visibility("default"))) void CardinalToUnicodeName(uint32_t code_point, char16_t* buffer);
}
