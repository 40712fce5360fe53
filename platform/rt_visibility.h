// Symbols of the shared runtime library (platform layer and runtime services)
// are visible to the libraries that link it, even when those are compiled with
// hidden visibility. Wrap every declaration of a platform/ or runtime/ header,
// after its #includes, in CV_RT_BEGIN ... CV_RT_END.
#pragma once

#define CV_RT_BEGIN _Pragma("GCC visibility push(default)")
#define CV_RT_END _Pragma("GCC visibility pop")

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stored records assume little-endian");
