// UTF-8 <-> UTF-16 conversion for paths and texts at the edges of the system.
#pragma once
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// Unpaired surrogates and malformed UTF-8 become U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// Length of a NUL-terminated UTF-16 text; a null pointer counts as empty.
size_t U16Length(const char16_t* text);
// A NUL-terminated UTF-16 text as a string; a null pointer gives an empty one.
std::u16string U16FromPtr(const char16_t* text);

}  // namespace platform
CV_RT_END
