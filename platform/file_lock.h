// Locks between processes on the bytes of a lock file: each byte is a lock
// of its own, held shared or exclusive. They are open-file-description locks
// (fcntl), so two openings in one process are two holders, and every lock
// goes when its opening is closed or its process ends, however it ends: a
// killed holder never leaves a lock behind. They are advisory: they keep
// out only those who ask for them.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

class FileLocks {
 public:
  enum class Kind : uint8_t { kShared, kExclusive };

  // Opens the lock file `path`, made (0666 less the umask) when missing; a
  // symbolic link is not followed. Null when it cannot be opened. A file
  // that can only be read gives shared locks alone.
  static std::unique_ptr<FileLocks> Open(const std::string& path);
  // Closing lets every lock of this opening go.
  ~FileLocks();
  FileLocks(const FileLocks&) = delete;
  FileLocks& operator=(const FileLocks&) = delete;

  // Takes byte `byte` as `kind` without waiting (a byte held already changes
  // to `kind` in one step); false, with what was held kept, when another
  // holder's lock stands in the way.
  bool TryLock(uint32_t byte, Kind kind);
  // The same, asking again until it is granted, `most` has passed or
  // `give_up` (optional, asked between tries) answers true; whether it was
  // granted. The pauses between tries grow from 1 to 10 ms.
  bool Lock(uint32_t byte, Kind kind, std::chrono::milliseconds most,
            const std::function<bool()>& give_up = nullptr);
  void Unlock(uint32_t byte);
  // Whether exclusive locks can be had (the file was opened for writing).
  bool CanLockAlone() const;

  // A wait without end, for Lock.
  static constexpr std::chrono::milliseconds kNoEnd = std::chrono::milliseconds::max();

 private:
  explicit FileLocks(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
CV_RT_END
