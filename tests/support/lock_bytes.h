// What a lock file's bytes are held as, asked as the system sees it from an
// opening of the caller's own (so an opening of this process counts too).
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

namespace cv_test {

// Whether some opening holds byte `byte` of the lock file `lock`, shared or
// alone (`alone`: only a hold that a shared one would not be granted beside).
inline bool ByteHeld(const std::filesystem::path& lock, uint32_t byte, bool alone = false) {
  const int fd = ::open(lock.c_str(), (alone ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock l {};
  l.l_type = alone ? F_RDLCK : F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = byte;
  l.l_len = 1;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace cv_test
