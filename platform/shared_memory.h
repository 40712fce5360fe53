// Named shared memory: one block that every process of the suite maps.
//
// A block named N lives as the POSIX shared-memory object "/<prefix>N" with
// spaces turned into '_', created zero-filled with mode 0600 and used only when
// this user owns it. The prefix is empty unless a test sets one (or the
// environment variable CORVANTIS_SHM_PREFIX does), so tests never touch the
// real block.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

class SharedMemory {
 public:
  // Maps the named block, creating it (zero-filled) when it does not exist and
  // growing it when it is smaller than `size`. Null when it cannot be mapped.
  static std::unique_ptr<SharedMemory> Open(std::string_view name, size_t size);
  // Removes the name; processes that mapped it keep their view.
  static bool Remove(std::string_view name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // True when this call created the object.
  bool created() const { return created_; }

 private:
  SharedMemory(void* data, size_t size, bool created) : data_(data), size_(size), created_(created) {}
  void* data_;
  size_t size_;
  bool created_;
};

void SetSharedMemoryPrefix(std::string prefix);
std::string SharedMemoryPrefix();
// The POSIX object name used for a block name.
std::string SharedMemoryPosixName(std::string_view name);

}  // namespace platform
CV_RT_END
