// The one string form of every results file and list stream.
//
// Stored form: an int32 little-endian count of stored units, then the units.
//   unicode == true : the count is of UTF-16 code units, each stored as two
//                     little-endian bytes (surrogate pairs stay as they are);
//   unicode == false: the count is of bytes, the text converted to 8-bit in
//                     `code_page` (characters the code page lacks become '?';
//                     a multibyte code page stores its bytes per character;
//                     code page 0 means the system code page).
// An empty text is the four bytes 00 00 00 00. Texts shorter than 65,536 units
// therefore have 0 in the third and fourth byte, which older readers rely on
// to tell this form from an old short string.
//
// Reading trusts nothing: a negative count, a count larger than what remains
// in the stream, a count above the string safety limit, or a short read gives
// false and leaves `text` unchanged.
// An 8-bit form in a code page that cannot be converted gives false too (on
// writing, before anything is written).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"
#include "platform/stream.h"
#include "runtime/process_state.h"

CV_RT_BEGIN
namespace rt {

// The string safety limit, process-wide: the largest stored count (UTF-16
// units, or bytes of the 8-bit form) a read accepts, in thousands; a count
// above it is taken as a damaged stream. The settings file sets it (default
// 5000, five million units: well above the largest string the suite writes,
// a 2 MB text chunk). 0 or below means no limit beyond the stream's length.
inline constexpr int32_t kDefaultStringSafetyLimit = 5000;
int32_t global_string_safety_limit();
void set_global_string_safety_limit(int32_t thousands);

bool WriteAString(platform::Stream& s, std::u16string_view text, bool unicode,
                  uint32_t code_page = rt::SystemCodePage());
bool ReadAString(platform::Stream& s, std::u16string& text, bool unicode,
                 uint32_t code_page = rt::SystemCodePage());
// As ReadAString, but into text's own storage (no new string when its room
// is enough); on failure text is left with no meaning.
bool ReadAStringInPlace(platform::Stream& s, std::u16string& text, bool unicode);

}  // namespace rt
CV_RT_END
