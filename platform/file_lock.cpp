/*
 * Keeps one lock file open and takes one-byte advisory locks in it, shared or exclusive, each byte
 * a lock of its own. Open records the file's device and inode beside the descriptor; NameHoldsIt
 * checks the path still names that file, and Reopen opens the path afresh. The locks belong to the
 * open file description, so two objects in one process conflict as two processes would, and
 * closing the descriptor drops them all.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/env.h"

namespace platform {
namespace {

// Opens a lock file: made when missing (unless `only_existing`), never
// through a symbolic link, and only when it is a plain file. -1 when it
// cannot be had.
int OpenLockFile(const std::string& path, bool only_existing, FileId& id) {
  int fd = ::open(path.c_str(), O_RDWR | (only_existing ? 0 : O_CREAT) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0666);
  // Without write access, or on a read-only file system, the file is still opened to read; such a
  // descriptor can take only shared locks, which CanLockAlone reports.
  if (fd < 0 && (errno == EACCES || errno == EROFS))
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return fd;
}

int SetLock(int fd, short type, uint32_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(byte);
  lock.l_len = 1;
  int rc;
  do {
    // This never waits: a lock held elsewhere fails at once with EAGAIN or EACCES, and only an
    // interruption by a signal is tried again.
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

std::unique_ptr<FileLocks> FileLocks::Open(const std::string& path, bool only_existing) {
  FileId id;
  const int fd = OpenLockFile(path, only_existing, id);
  if (fd < 0) return nullptr;
  return std::unique_ptr<FileLocks>(new FileLocks(path, fd, id, only_existing));
}

FileLocks::~FileLocks() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileLocks::NameHoldsIt() const {
  struct stat st {};
  // False once the name was removed or now names another file, such as one a second process made
  // after removing this one.
  return fd_ >= 0 && ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} == id_;
}

bool FileLocks::Reopen() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = OpenLockFile(path_, only_existing_, id_);
  return fd_ >= 0;
}

bool FileLocks::RemoveName() { return NameHoldsIt() && ::unlink(path_.c_str()) == 0; }

uint8_t FileLocks::Note() const {
  uint8_t note = 0;
  // Zero too when the file is empty or cannot be read.
  return fd_ >= 0 && ::pread(fd_, &note, 1, 0) == 1 ? note : 0;
}

bool FileLocks::WriteNote(uint8_t note) { return fd_ >= 0 && ::pwrite(fd_, &note, 1, 0) == 1; }

bool FileLocks::TryLock(uint32_t byte, Kind kind) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return SetLock(fd_, kind == Kind::kShared ? F_RDLCK : F_WRLCK, byte) == 0;
}

bool FileLocks::Lock(uint32_t byte, Kind kind, std::chrono::milliseconds most,
                     const std::function<bool()>& give_up) {
  const auto start = SteadyNow();
  auto pause = std::chrono::milliseconds(1);
  while (!TryLock(byte, kind)) {
    // Other errors end the wait at once, such as EBADF when a read-only descriptor is asked for an
    // exclusive lock.
    if (errno != EAGAIN && errno != EACCES) return false;
    if (give_up && give_up()) return false;
    if (most != kNoEnd && SteadyNow() - start >= most) return false;
    CurrentEnv().SleepFor(pause);
    // The pauses double up to 10 ms: 1, 2, 4, 8, 10, 10 and so on.
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
  return true;
}

void FileLocks::Unlock(uint32_t byte) {
  if (fd_ >= 0) SetLock(fd_, F_UNLCK, byte);
}

bool FileLocks::CanLockAlone() const {
  if (fd_ < 0) return false;
  const int flags = ::fcntl(fd_, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

}  // namespace platform
