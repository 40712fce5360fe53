// Locks between processes on the bytes of a lock file, as this process takes
// them (platform::FileLocks underneath), with what the platform cannot know:
//
// - Which bytes this process holds, in one table for the process (by the
//   lock file's device and inode, whatever name opened it). Two openings in
//   one process are two holders to the system, so a second opening that
//   waited for a byte the first holds would wait on its own process for
//   ever (a run started again from the host's yield inside a run of the
//   same files): it answers false at once instead, with a line in the log.
// - Every wait yields to the host (MyYieldProcess) between its tries and
//   ends at a stop, so the host is never frozen by another process's hold
//   and a stop asked from its yield ends the wait within a try (10 ms). A
//   save waiting for another save of its target does the same (the runtime
//   installs platform::SetSaveWait as it loads).
// - A lock is on a file, not a name: after a byte is granted, the name must
//   still hold the file it was granted on. Where the lock file was removed
//   or replaced meanwhile (a clean-up of hidden files), the opening moves to
//   the file the name holds now and takes again there every byte it held,
//   then the one asked for. What it held was open to others for a while:
//   whether another process is alive is never inferred from these locks
//   (engine/cvm/staged_files.h asks each run's own lock).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_lock.h"
#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

class TLockFile {
 public:
  using Kind = platform::FileLocks::Kind;
  // Asked between the tries of a wait: true gives it up.
  using TGiveUp = std::function<bool()>;
  static constexpr std::chrono::milliseconds kNoEnd = platform::FileLocks::kNoEnd;

  // The lock file `path` (see platform::FileLocks::Open); null when it
  // cannot be had.
  static std::unique_ptr<TLockFile> Open(const std::string& path);
  // Lets every byte of this opening go.
  ~TLockFile();
  TLockFile(const TLockFile&) = delete;
  TLockFile& operator=(const TLockFile&) = delete;

  // Takes `byte` as `kind` (a byte this opening holds changes to `kind`),
  // waiting until it is granted; false when another opening of this process
  // holds it in the way (at once, with a log line), when `most` passes, a
  // stop is asked for, `give_up` answers true, or the lock file can no
  // longer be had.
  bool Lock(uint32_t byte, Kind kind, std::chrono::milliseconds most, const TGiveUp& give_up = nullptr);
  // The same without waiting.
  bool TryLock(uint32_t byte, Kind kind) { return Lock(byte, kind, std::chrono::milliseconds(0)); }
  void Unlock(uint32_t byte);
  bool CanLockAlone() const { return locks_->CanLockAlone(); }
  // Whether the last Lock answered false because another opening of this
  // process holds the byte in the way.
  bool HeldHere() const { return held_here_; }

 private:
  explicit TLockFile(std::unique_ptr<platform::FileLocks> locks);
  bool Granted(uint32_t byte, Kind kind, std::chrono::milliseconds most, const TGiveUp& give_up);

  std::unique_ptr<platform::FileLocks> locks_;
  bool held_here_ = false;
};

}  // namespace rt
CV_RT_END
