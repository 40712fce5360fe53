// TFlexibleSizeMap: a named block of shared memory and the address of this
// process's view of it. Every process that makes one with the same name sees
// the same memory while any of them maps it; a block that no process maps is
// new: zero-filled and passed to the initialiser before others see it.
// Freeing the object releases the view (the block itself stays for the other
// processes that map it).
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
  TFlexibleSizeMap(std::u16string_view name, int32_t size,
                   const platform::SharedMemory::Initialiser& initialise = {});
  ~TFlexibleSizeMap();
  TFlexibleSizeMap(const TFlexibleSizeMap&) = delete;
  TFlexibleSizeMap& operator=(const TFlexibleSizeMap&) = delete;

  // The view's address; null when the block could not be mapped.
  void* Memory() const { return map_ ? map_->data() : nullptr; }
  // Bytes of the view (at least the size asked for); 0 when not mapped.
  int64_t Size() const { return map_ ? static_cast<int64_t>(map_->size()) : 0; }
  bool Mapped() const { return map_ != nullptr; }
  // True when the block was new at this mapping.
  bool Created() const { return map_ && map_->created(); }
  const std::u16string& Name() const { return name_; }
  // Why the block could not be mapped; empty when it is mapped.
  const std::string& Error() const { return error_; }

 private:
  std::u16string name_;
  std::string error_;
  std::unique_ptr<platform::SharedMemory> map_;
};

}  // namespace rt
CV_RT_END
