// The one object through which this layer writes, renames, links, removes and
// makes files and folders, reads the steady clock and sleeps. The default
// forwards to the operating system; a test installs its own (FaultyEnv
// below) to make the n-th write, sync, rename, link or folder creation fail,
// to run out of disk space after a number of bytes, or to end the process
// just before the n-th change of a name, and checks that what a user had is
// whole.
//
// The calls answer as the system calls they stand for: -1 (or a short count)
// with errno set on failure.
#pragma once
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

class Env {
 public:
  virtual ~Env() = default;
  virtual int Open(const char* path, int flags, unsigned mode);
  // Opens a file to be read (or mapped) only: it changes nothing on the
  // disk, but a test may pause a reader here, between its readings.
  virtual int OpenToRead(const char* path, int flags);
  // Writes at `offset`; bytes written, or -1.
  virtual int64_t WriteAt(int fd, const void* data, size_t size, int64_t offset);
  // Writes at the descriptor's position; bytes written, or -1.
  virtual int64_t Write(int fd, const void* data, size_t size);
  virtual int Truncate(int fd, int64_t size);
  virtual int Sync(int fd);
  // Whether a test's object makes its syncs slow, so that a wait for them
  // calls the host (SyncWaiting) as the system's does. Other test objects
  // sync inline: the calls made in a wait depend on how long it lasts, and a
  // test that counts a run's yields wants them the same from run to run.
  virtual bool SyncMayWait() const { return false; }
  // Asks the system to start writing the file's changed pages to the disk,
  // without waiting for them.
  virtual int StartWriteback(int fd);
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
  // Fails with EEXIST when `to` is there.
  virtual int RenameNoReplace(const char* from, const char* to);
  // Gives the file `from` the second name `to` (a hard link; a symbolic link
  // is linked as itself). Fails with EEXIST when `to` is there.
  virtual int Link(const char* from, const char* to);
  virtual int MakeFolder(const char* path, unsigned mode);
  virtual int Unlink(const char* path);
  virtual int RemoveFolder(const char* path);
  virtual std::chrono::steady_clock::time_point SteadyNow();
  // Sleeps for `span`: a wait for another process (a lock it holds) pauses
  // here between its tries.
  virtual void SleepFor(std::chrono::microseconds span);
};

// The object in use (the operating system's unless a test installed another).
Env& CurrentEnv();
// Installs `env` (nullptr: the default) and answers the one it replaces. The
// caller keeps `env` alive while it is installed.
Env* InstallEnv(Env* env);

// Closes `fd` through the object in use on a worker thread of this library,
// so that the caller does not wait for the last close of a file whose names
// are gone: the system frees the file's data then, waiting for the pages it
// is still writing to the disk and for the file system to free its blocks.
// The worker starts at the first call and takes the descriptors in turn; the
// library's unload and the process's normal exit wait for the ones it holds.
// A child made by fork has a worker of its own. Installing an object waits
// for the descriptors handed over before (they close through the object in
// use when they were handed over).
void CloseLater(int fd);
// Waits until every descriptor handed to CloseLater is closed.
void FinishLateCloses();
// For tests: a function CloseLater's worker calls before each descriptor it
// closes, with the descriptor (none by default), so that a test can hold
// the worker at work while the library ends. Answers the one it replaces.
using LateCloseHook = void (*)(int fd);
LateCloseHook SetLateCloseHookForTesting(LateCloseHook hook);

// Called every few milliseconds on a thread that waits for the disk (the
// sync of a file written), until the wait ends: the runtime's hook calls the
// host's yield method, so a host hears from a run however slow the disk, and
// answers whether the run waiting was asked to stop. Answers the hook it
// replaces.
using DiskWaitHook = bool (*)();
DiskWaitHook SetDiskWaitHook(DiskWaitHook hook);
// Env::Sync through the object in use (its answer and errno). With a hook
// set, the system's sync (or a test object's that may wait) runs on a thread
// of its own while this one calls the hook; a hook that throws is rethrown
// once the sync has ended. With `a_stop_ends_it`, a hook that answers true
// ends the wait at once: the answer is -1 with ECANCELED, and the sync
// finishes on a copy of the descriptor, its thread joined by CloseLater's
// worker before the descriptors handed over after it are closed.
int SyncWaiting(int fd, bool a_stop_ends_it = false);

// This process's number (its pid).
int64_t ProcessNumber();
// Whether no process has the number `pid` now (one that ended and whose number
// was not given again). A number given again reads as a live process.
bool ProcessGone(int64_t pid);

// The steady clock, read through the current object.
inline std::chrono::steady_clock::time_point SteadyNow() { return CurrentEnv().SteadyNow(); }

// A test double: counts the calls that change the disk and fails the n-th of
// a kind (1-based; 0 never), or lets only `disk_bytes` bytes be written in
// all (then a write is cut short and the next one fails with ENOSPC, as on a
// full disk). Failures are sticky from the n-th call on when `keep_failing`.
// A failed link answers `link_error` (EPERM: a file system without hard
// links). With `kill_at_name_change` the process is killed (SIGKILL) just
// before the n-th rename, link or removal of a name, as a user's kill at that
// moment would end it; a test runs that in a child process. It counts the
// releases of files' data (the last close of a file whose names are gone,
// or the removal of the last name of a file no descriptor of this process
// holds), and each waits `release_pause` there, as the system waits for the
// disk to free a file's data.
class FaultyEnv : public Env {
 public:
  std::atomic<int64_t> fail_write_at{0};
  std::atomic<int64_t> fail_sync_at{0};
  std::atomic<int64_t> fail_writeback_at{0};
  std::atomic<int64_t> fail_rename_at{0};
  std::atomic<int64_t> fail_make_folder_at{0};
  std::atomic<int64_t> fail_link_at{0};
  std::atomic<int> link_error{EIO};
  std::atomic<int64_t> disk_bytes{-1};  // -1: no limit
  std::atomic<bool> keep_failing{true};
  std::atomic<int64_t> kill_at_name_change{0};
  std::atomic<std::chrono::microseconds> release_pause{std::chrono::microseconds(0)};

  std::atomic<int64_t> writes{0}, syncs{0}, writebacks{0}, renames{0}, links{0}, folders_made{0},
      bytes_written{0};
  std::atomic<int64_t> name_changes{0};
  std::atomic<int64_t> failures{0};
  std::atomic<int64_t> releases{0};

  int64_t WriteAt(int fd, const void* data, size_t size, int64_t offset) override {
    size_t n = size;
    if (!Admit(fail_write_at, writes, n)) return -1;
    const int64_t r = Env::WriteAt(fd, data, n, offset);
    if (r > 0) bytes_written += r;
    return r;
  }
  int64_t Write(int fd, const void* data, size_t size) override {
    size_t n = size;
    if (!Admit(fail_write_at, writes, n)) return -1;
    const int64_t r = Env::Write(fd, data, n);
    if (r > 0) bytes_written += r;
    return r;
  }
  int Sync(int fd) override { return Hit(fail_sync_at, syncs, EIO) ? -1 : Env::Sync(fd); }
  int StartWriteback(int fd) override {
    return Hit(fail_writeback_at, writebacks, EIO) ? -1 : Env::StartWriteback(fd);
  }
  int Rename(const char* from, const char* to) override {
    NameChanges();
    return Hit(fail_rename_at, renames, EIO) ? -1 : Env::Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    NameChanges();
    return Hit(fail_rename_at, renames, EIO) ? -1 : Env::RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override {
    NameChanges();
    return Hit(fail_link_at, links, link_error) ? -1 : Env::Link(from, to);
  }
  int Unlink(const char* path) override;
  int Close(int fd) override;
  int MakeFolder(const char* path, unsigned mode) override {
    return Hit(fail_make_folder_at, folders_made, ENOSPC) ? -1 : Env::MakeFolder(path, mode);
  }

 private:
  void Released();
  void NameChanges() {
    const int64_t at = kill_at_name_change.load();
    if (++name_changes == at && at > 0) std::raise(SIGKILL);
  }
  bool Hit(const std::atomic<int64_t>& at, std::atomic<int64_t>& count, int error) {
    const int64_t n = ++count;
    const int64_t a = at.load();
    if (a > 0 && (n == a || (keep_failing && n > a))) {
      ++failures;
      errno = error;
      return true;
    }
    return false;
  }
  // A write within the disk's room: cut to what is left, refused when none.
  bool Admit(const std::atomic<int64_t>& at, std::atomic<int64_t>& count, size_t& size) {
    if (Hit(at, count, EIO)) return false;
    const int64_t room = disk_bytes.load();
    if (room < 0 || size == 0) return true;
    const int64_t left = room - bytes_written.load();
    if (left <= 0) {
      ++failures;
      errno = ENOSPC;
      return false;
    }
    if (static_cast<int64_t>(size) > left) size = static_cast<size_t>(left);
    return true;
  }
};

// Installs an object for the life of a scope.
class InstalledEnv {
 public:
  explicit InstalledEnv(Env& env) : previous_(InstallEnv(&env)) {}
  ~InstalledEnv() { InstallEnv(previous_); }
  InstalledEnv(const InstalledEnv&) = delete;
  InstalledEnv& operator=(const InstalledEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace platform
CV_RT_END
