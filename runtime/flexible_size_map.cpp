#include "runtime/flexible_size_map.h"

#include "platform/utf.h"

namespace rt {

TFlexibleSizeMap::TFlexibleSizeMap(std::u16string_view name, int32_t size) : name_(name) {
  if (size > 0 && !name.empty()) {
    map_ = platform::SharedMemory::Open(platform::ToUtf8(name), static_cast<size_t>(size));
  }
}

TFlexibleSizeMap::~TFlexibleSizeMap() = default;

}  // namespace rt
