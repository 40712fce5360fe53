#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/environment.h"
#include "platform/lasting.h"

namespace platform {
namespace {

constinit std::mutex g_prefix_mutex;
constinit bool g_prefix_set = false;
std::string& Prefix() {
  static Lasting<std::string> prefix;
  return *prefix;
}

// Locks on the first byte of the object, held per open file description (so
// two mappings in one process count as two, and a fork's inherited descriptor
// keeps its parent's lock). Changing a held lock's type is atomic, and a
// request that cannot be granted leaves the held lock as it was.
int LockByte(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

std::string Errno(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

}  // namespace

void SetSharedMemoryPrefix(std::string prefix) {
  std::lock_guard<std::mutex> lock(g_prefix_mutex);
  Prefix() = std::move(prefix);
  g_prefix_set = true;
}

std::string SharedMemoryPrefix() {
  std::lock_guard<std::mutex> lock(g_prefix_mutex);
  if (!g_prefix_set) {
    return EnvironmentValue("CORVANTIS_SHM_PREFIX");
  }
  return Prefix();
}

std::string SharedMemoryPosixName(std::string_view name) {
  std::string posix = "/" + SharedMemoryPrefix() + std::string(name) + "." + std::to_string(geteuid());
  for (size_t i = 1; i < posix.size(); ++i)
    if (posix[i] == ' ' || posix[i] == '/') posix[i] = '_';
  return posix;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view name, size_t size,
                                                 const Initialiser& initialise, std::string* error) {
  if (size == 0) {
    Fail(error, "size 0");
    return nullptr;
  }
  const std::string posix = SharedMemoryPosixName(name);
  const int fd = shm_open(posix.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    Fail(error, posix + ": " + Errno("shm_open"));
    return nullptr;
  }
  auto fail = [&](const std::string& what) -> std::unique_ptr<SharedMemory> {
    Fail(error, posix + ": " + what);
    close(fd);
    return nullptr;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(Errno("fstat"));
  if (st.st_uid != geteuid()) return fail("owned by user " + std::to_string(st.st_uid));

  // Alone on the object: nobody maps it, so it is new. Otherwise wait (while
  // a new block is being filled) for a shared hold, then check once more that
  // the others have not all gone in the meantime.
  bool fresh = LockByte(fd, F_WRLCK, false) == 0;
  if (!fresh) {
    if (LockByte(fd, F_RDLCK, true) != 0) return fail(Errno("fcntl"));
    fresh = LockByte(fd, F_WRLCK, false) == 0;
  }
  if (fresh) {
    // Whatever a process that has ended left behind goes.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
      return fail(Errno("ftruncate"));
  } else if (fstat(fd, &st) != 0) {
    return fail(Errno("fstat"));
  } else if (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    return fail(Errno("ftruncate"));
  }
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return fail(Errno("mmap"));
  std::unique_ptr<SharedMemory> block(new SharedMemory(fd, view, size, fresh));
  if (fresh) {
    if (initialise) initialise(view, size);
    LockByte(fd, F_RDLCK, false);  // a held lock's type changes without a gap
  }
  return block;
}

bool SharedMemory::Remove(std::string_view name) {
  return shm_unlink(SharedMemoryPosixName(name).c_str()) == 0;
}

SharedMemory::~SharedMemory() {
  if (data_) munmap(data_, size_);
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform
