// The process environment, read in one place.
#pragma once
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// The value of an environment variable; "" when it is not set.
std::string EnvironmentValue(const char* name);

}  // namespace platform
CV_RT_END
