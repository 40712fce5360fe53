#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/environment.h"

namespace platform {
namespace {

constinit std::mutex g_prefix_mutex;
constinit bool g_prefix_set = false;
constinit std::string g_prefix;

}  // namespace

void SetSharedMemoryPrefix(std::string prefix) {
  std::lock_guard<std::mutex> lock(g_prefix_mutex);
  g_prefix = std::move(prefix);
  g_prefix_set = true;
}

std::string SharedMemoryPrefix() {
  std::lock_guard<std::mutex> lock(g_prefix_mutex);
  if (!g_prefix_set) {
    return EnvironmentValue("CORVANTIS_SHM_PREFIX");
  }
  return g_prefix;
}

std::string SharedMemoryPosixName(std::string_view name) {
  std::string posix = "/" + SharedMemoryPrefix() + std::string(name);
  for (size_t i = 1; i < posix.size(); ++i)
    if (posix[i] == ' ' || posix[i] == '/') posix[i] = '_';
  return posix;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, size_t size) {
  if (size == 0) return nullptr;
  const std::string posix = SharedMemoryPosixName(name);
  bool created = true;
  int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    created = false;
    fd = shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    return nullptr;
  }
  if (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return nullptr;
  }
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (view == MAP_FAILED) return nullptr;
  return std::unique_ptr<SharedMemory>(new SharedMemory(view, size, created));
}

bool SharedMemory::Remove(std::string_view name) {
  return shm_unlink(SharedMemoryPosixName(name).c_str()) == 0;
}

SharedMemory::~SharedMemory() {
  if (data_) munmap(data_, size_);
}

}  // namespace platform
