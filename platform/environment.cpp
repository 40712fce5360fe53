/*
 * Reads environment variables, answering empty for a null name or an unset variable.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform {

std::string EnvironmentValue(const char* name) {
  const char* value = name ? std::getenv(name) : nullptr;
  return value ? std::string(value) : std::string();
}

}  // namespace platform
