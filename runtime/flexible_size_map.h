// TFlexibleSizeMap: a named block of shared memory and the address of this
// process's view of it. Every process that makes one with the same name sees
// the same memory; the block is made zero-filled when it does not exist yet.
// Freeing the object releases the view (the block itself stays for the other
// processes).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"
#include "platform/shared_memory.h"

CV_RT_BEGIN
namespace rt {

class TFlexibleSizeMap {
 public:
  // A size of 0 or less maps nothing.
  TFlexibleSizeMap(std::u16string_view name, int32_t size);
  ~TFlexibleSizeMap();
  TFlexibleSizeMap(const TFlexibleSizeMap&) = delete;
  TFlexibleSizeMap& operator=(const TFlexibleSizeMap&) = delete;

  // The view's address; null when the block could not be mapped.
  void* Memory() const { return map_ ? map_->data() : nullptr; }
  // Bytes of the view (at least the size asked for); 0 when not mapped.
  int64_t Size() const { return map_ ? static_cast<int64_t>(map_->size()) : 0; }
  bool Mapped() const { return map_ != nullptr; }
  // True when this object made the block.
  bool Created() const { return map_ && map_->created(); }
  const std::u16string& Name() const { return name_; }

 private:
  std::u16string name_;
  std::unique_ptr<platform::SharedMemory> map_;
};

}  // namespace rt
CV_RT_END
