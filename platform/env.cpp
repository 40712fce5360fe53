#include "platform/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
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

constinit std::atomic<LateCloseHook> g_late_close_hook{nullptr};

// The worker of CloseLater, one per process: a child made by fork makes its
// own (the thread of its parent's is not in it). Made once and never
// destroyed, as the default object: a run still ending at the process's end
// may hand it a descriptor after the destructors of statics. An earlier
// process's (a parent's) is kept reachable from its child's.
struct LateCloses {
  pid_t owner = 0;
  LateCloses* parent = nullptr;
  std::mutex mutex;
  std::condition_variable work, idle;
  // A descriptor to close, or a thread to join (fd -1): in the order they
  // were handed over.
  struct Job {
    int fd = -1;
    std::thread thread;
  };
  std::deque<Job> jobs;
  int64_t open = 0;     // handed over and not done yet
  bool ending = false;  // the library is going: closes are made at once
  std::thread worker;

  void Work() {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
      work.wait(hold, [&] { return !jobs.empty() || ending; });
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      hold.unlock();
      if (job.thread.joinable()) {
        job.thread.join();
      } else {
        if (const LateCloseHook hook = g_late_close_hook.load(std::memory_order_relaxed)) hook(job.fd);
        CurrentEnv().Close(job.fd);
      }
      hold.lock();
      if (--open == 0) idle.notify_all();
    }
  }
};

std::atomic<LateCloses*> g_late{nullptr};

// This process's worker state; made when `make`, else null when none yet.
LateCloses* LateClosesOfThisProcess(bool make) {
  const pid_t self = ::getpid();
  LateCloses* held = g_late.load(std::memory_order_acquire);
  while (!held || held->owner != self) {
    if (!make) return nullptr;
    auto* mine = new LateCloses;
    mine->owner = self;
    mine->parent = held;
    if (g_late.compare_exchange_strong(held, mine, std::memory_order_acq_rel)) return mine;
    delete mine;
  }
  return held;
}

// At the library's unload and the process's normal exit (after the engine's
// shutdown, which may still hand over a descriptor): the worker closes what
// it holds and ends; later closes are made at once.
__attribute__((destructor)) void EndLateCloses() {
  LateCloses* late = LateClosesOfThisProcess(false);
  if (!late) return;
  {
    const std::lock_guard<std::mutex> hold(late->mutex);
    late->ending = true;
  }
  late->work.notify_all();
  if (late->worker.joinable()) late->worker.join();
}

// Gives `job` to this process's worker; false (the job left with the
// caller) when the library is going or no thread can be had.
bool HandedOver(LateCloses::Job& job) {
  LateCloses& late = *LateClosesOfThisProcess(true);
  std::unique_lock<std::mutex> hold(late.mutex);
  if (late.ending) return false;
  if (!late.worker.joinable()) {
    try {
      late.worker = std::thread([&late] { late.Work(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  try {
    late.jobs.push_back(std::move(job));
  } catch (const std::bad_alloc&) {
    return false;  // the job is still the caller's
  }
  ++late.open;
  hold.unlock();
  late.work.notify_one();
  return true;
}

}  // namespace

int64_t ProcessNumber() { return static_cast<int64_t>(::getpid()); }

bool ProcessGone(int64_t pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void CloseLater(int fd) {
  if (fd < 0) return;
  LateCloses::Job job{fd, {}};
  if (!HandedOver(job)) CurrentEnv().Close(fd);
}

LateCloseHook SetLateCloseHookForTesting(LateCloseHook hook) { return g_late_close_hook.exchange(hook); }

void FinishLateCloses() {
  LateCloses* late = LateClosesOfThisProcess(false);
  if (!late) return;
  std::unique_lock<std::mutex> hold(late->mutex);
  late->idle.wait(hold, [&] { return late->open == 0; });
}

namespace {
constinit std::atomic<DiskWaitHook> g_disk_wait_hook{nullptr};
}  // namespace

DiskWaitHook SetDiskWaitHook(DiskWaitHook hook) { return g_disk_wait_hook.exchange(hook); }

int SyncWaiting(int fd, bool a_stop_ends_it) {
  Env& env = CurrentEnv();
  const DiskWaitHook hook = g_disk_wait_hook.load();
  if (!hook || (&env != &DefaultEnv() && !env.SyncMayWait())) return env.Sync(fd);
  // What the sync's thread shares with this one, which may stop waiting
  // for it; the thread syncs its own copy of the descriptor, so that the
  // caller may close its own at any time.
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int result = 0, error = 0;
  };
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return env.Sync(fd);
  std::shared_ptr<Shared> shared;
  std::thread syncing;
  try {
    shared = std::make_shared<Shared>();
    syncing = std::thread([shared, &env, own] {
      const int r = env.Sync(own);
      const int e = errno;
      ::close(own);
      const std::lock_guard<std::mutex> hold(shared->mutex);
      shared->result = r;
      shared->error = e;
      shared->done = true;
      shared->ended.notify_one();
    });
  } catch (const std::exception&) {
    ::close(own);
    return env.Sync(fd);  // no thread to be had: the wait is this one's
  }
  // The sync is waited for however this thread leaves, unless a stop hands
  // it to the worker.
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } joined{syncing};
  std::unique_lock<std::mutex> hold(shared->mutex);
  while (!shared->ended.wait_for(hold, std::chrono::milliseconds(2), [&] { return shared->done; })) {
    hold.unlock();
    const bool stop = hook();
    if (stop && a_stop_ends_it) {
      LateCloses::Job job{-1, std::move(syncing)};
      if (HandedOver(job)) {
        errno = ECANCELED;
        return -1;
      }
      syncing = std::move(job.thread);
    }
    hold.lock();
  }
  errno = shared->error;
  return shared->result;
}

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

Env* InstallEnv(Env* env) {
  // A descriptor handed over closes through the object in use then, which
  // its installer may destroy once it is replaced.
  FinishLateCloses();
  return g_env.exchange(env, std::memory_order_acq_rel);
}

namespace {

// Whether a descriptor of this process other than `except` is open on the
// file `st` describes.
bool HeldOpen(const struct stat& st, int except) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return false;
  const int own = ::dirfd(d);
  bool held = false;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own || fd == except) continue;
    struct stat other;
    if (::fstat(static_cast<int>(fd), &other) == 0 && other.st_dev == st.st_dev &&
        other.st_ino == st.st_ino) {
      held = true;
      break;
    }
  }
  ::closedir(d);
  return held;
}

}  // namespace

int FaultyEnv::Unlink(const char* path) {
  NameChanges();
  struct stat st;
  const bool last = ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && !HeldOpen(st, -1);
  const int r = Env::Unlink(path);
  if (r == 0 && last) Released();
  return r;
}

int FaultyEnv::Close(int fd) {
  struct stat st;
  const bool last = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0 && !HeldOpen(st, fd);
  const int r = Env::Close(fd);
  if (last) Released();
  return r;
}

void FaultyEnv::Released() {
  ++releases;
  const std::chrono::microseconds pause = release_pause.load();
  if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

}  // namespace platform
