#include "platform/env.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace platform {
namespace {

// Made once and never destroyed: the engine's shutdown, which a process
// that never unloads it runs after the destructors of statics, still writes
// its log through it.
Env& DefaultEnv() {
  static Env* const env = new Env;
  return *env;
}

std::atomic<Env*> g_env{nullptr};

}  // namespace

int Env::Open(const char* path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Env::OpenToRead(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int64_t Env::WriteAt(int fd, const void* data, size_t size, int64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

int64_t Env::Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

int Env::Truncate(int fd, int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

int Env::Sync(int fd) { return ::fsync(fd); }

int Env::StartWriteback(int fd) { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int Env::Close(int fd) { return ::close(fd); }

int Env::Rename(const char* from, const char* to) { return ::rename(from, to); }

int Env::RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // File systems without the flag: a hard link fails when the name exists.
  struct stat st;
  if (::lstat(from, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
  }
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

int Env::Link(const char* from, const char* to) { return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int Env::MakeFolder(const char* path, unsigned mode) { return ::mkdir(path, static_cast<mode_t>(mode)); }

int Env::Unlink(const char* path) { return ::unlink(path); }

int Env::RemoveFolder(const char* path) { return ::rmdir(path); }

std::chrono::steady_clock::time_point Env::SteadyNow() { return std::chrono::steady_clock::now(); }

void Env::SleepFor(std::chrono::microseconds span) { std::this_thread::sleep_for(span); }

Env& CurrentEnv() {
  Env* env = g_env.load(std::memory_order_acquire);
  return env ? *env : DefaultEnv();
}

Env* InstallEnv(Env* env) { return g_env.exchange(env, std::memory_order_acq_rel); }

}  // namespace platform
