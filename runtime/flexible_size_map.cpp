/*
 * Opens the named block through platform::SharedMemory, passing the name as UTF-8. An empty name,
 * or a size of 0 or less, maps nothing and sets the error text instead.
 */
#include "runtime/flexible_size_map.h"

#include "platform/utf.h"

namespace rt {

TFlexibleSizeMap::TFlexibleSizeMap(std::u16string_view name, int32_t size,
                                   const platform::SharedMemory::Initialiser& initialise)
    : name_(name) {
  if (size > 0 && !name.empty())
    map_ =
        platform::SharedMemory::Open(platform::ToUtf8(name), static_cast<size_t>(size), initialise, &error_);
  else
    error_ = "no name or size";
}

TFlexibleSizeMap::~TFlexibleSizeMap() = default;

}  // namespace rt
