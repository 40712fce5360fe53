// Named shared memory: one block that every process of the suite maps.
//
// A block named N lives as the POSIX shared-memory object
// "/<prefix>N.<uid>" with spaces and '/' turned into '_', where <uid> is the
// effective user id: each OS user has a block of their own. It is made with
// mode 0600 and used only when this user owns it. The prefix is empty unless
// a test sets one (or the environment variable CORVANTIS_SHM_PREFIX does), so
// tests never touch the real block.
//
// The block lives as long as some process maps it. Every mapping holds a
// shared lock on the object for as long as it lives; a block that no mapping
// holds (never made, or left behind by processes that have ended) is new: it
// is emptied, filled by the opener's initialiser while the opener holds it
// alone, and only then seen by other openers, who wait for it.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

class SharedMemory {
 public:
  // Fills a new block (zero-filled when called) before any other process sees it.
  using Initialiser = std::function<void(void* data, size_t size)>;

  // Maps the named block at `size` bytes, growing it when it is smaller. A new
  // block is zero-filled and handed to `initialise` first. Null when it cannot
  // be mapped; `error` (when given) then says why.
  static std::unique_ptr<SharedMemory> Open(std::string_view name, size_t size,
                                            const Initialiser& initialise = {}, std::string* error = nullptr);
  // Removes the name; processes that mapped it keep their view.
  static bool Remove(std::string_view name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // True when the block was new at this mapping (no other mapping held it).
  bool created() const { return created_; }

 private:
  SharedMemory(int fd, void* data, size_t size, bool created)
      : fd_(fd), data_(data), size_(size), created_(created) {}
  int fd_;  // kept open: it carries the lock that marks the block as mapped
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
