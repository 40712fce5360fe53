// The web (CSS) colour names.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

// The colour of a web colour name, matched case-insensitively ("Ivory",
// "DarkSeaGreen"), as a 0x00BBGGRR value; -1 when the name is unknown.
int32_t NameToWebColour(std::u16string_view name);

}  // namespace rt
CV_RT_END
