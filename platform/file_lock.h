// Locks between processes on the bytes of a lock file: each byte is a lock
// of its own, held shared or exclusive. They are open-file-description locks
// (fcntl), so two openings in one process are two holders, and every lock
// goes when its opening is closed or its process ends, however it ends: a
// killed holder never leaves a lock behind. They are advisory: they keep
// out only those who ask for them.
//
// A lock is on the file an opening opened, not on its name: a lock file
// removed (or replaced) while held leaves its holders with a file no one
// else opens. NameHoldsIt tells whether the name still holds this opening's
// file, and Reopen moves the opening to the file the name holds now.
//
// A lock file may carry a note of one byte (at its start) that outlives its
// holder, for whoever takes its locks next.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// A file as the system knows it, whatever its names.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
  auto operator<=>(const FileId&) const = default;
};

class FileLocks {
 public:
  enum class Kind : uint8_t { kShared, kExclusive };

  // Opens the lock file `path`, made (0666 less the umask) when missing
  // unless `only_existing`. A symbolic link is refused, not followed, and so
  // is anything but a plain file. Null when it cannot be opened. A file that
  // can only be read gives shared locks alone.
  static std::unique_ptr<FileLocks> Open(const std::string& path, bool only_existing = false);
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

  // The file this opening holds.
  FileId Id() const { return id_; }
  const std::string& Path() const { return path_; }
  // Whether the name it was opened by still holds that file (a symbolic
  // link there does not).
  bool NameHoldsIt() const;
  // Closes this opening, letting every lock of it go, and opens the name
  // again as Open does; false (and no file held) when it cannot.
  bool Reopen();
  // Removes the name when it still holds this opening's file (the locks
  // stay with the opening until it is closed); whether it did.
  bool RemoveName();
  // The note of this file: its first byte, 0 when it has none; and writes
  // it (true when written).
  uint8_t Note() const;
  bool WriteNote(uint8_t note);

  // A wait without end, for Lock.
  static constexpr std::chrono::milliseconds kNoEnd = std::chrono::milliseconds::max();

 private:
  FileLocks(std::string path, int fd, FileId id, bool only_existing)
      : path_(std::move(path)), fd_(fd), id_(id), only_existing_(only_existing) {}
  std::string path_;
  int fd_;
  FileId id_;
  bool only_existing_ = false;
};

}  // namespace platform
CV_RT_END
