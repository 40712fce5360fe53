/*
 * Maps a whole plain file for reading: Open checks the opened descriptor's type and size, maps it
 * privately, closes the descriptor and hands the mapping to the object, whose destructor unmaps
 * it.
 */
#include "platform/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/env.h"

namespace platform {

std::unique_ptr<ReadOnlyFileMap> ReadOnlyFileMap::Open(const std::string& path) {
  const int fd = CurrentEnv().OpenToRead(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > static_cast<uint64_t>(SIZE_MAX)) {
    ::close(fd);
    return nullptr;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A zero-length mmap is refused by the system, so an empty file gets null data and size 0
  // without any mapping.
  if (size == 0) {
    ::close(fd);
    return std::unique_ptr<ReadOnlyFileMap>(new ReadOnlyFileMap(nullptr, 0));
  }
  void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);  // the mapping keeps the file
  if (p == MAP_FAILED) return nullptr;
  ::madvise(p, static_cast<size_t>(size), MADV_WILLNEED);
  return std::unique_ptr<ReadOnlyFileMap>(new ReadOnlyFileMap(static_cast<const uint8_t*>(p), size));
}

ReadOnlyFileMap::~ReadOnlyFileMap() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(size_));
}

}  // namespace platform
