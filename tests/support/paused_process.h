// Processes for tests of several processes at work on the same files: a
// child that runs a task, one paused just before its n-th rename, link or
// removal of a name (or, for a reader, its n-th opening of a file to read)
// until the test lets it go on, so that what another process does at that
// moment can be checked, and one that tells when it waits for a lock
// another holds.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "platform/env.h"

namespace cv_test {

// A child process running `task`, which answers its exit code (0 to 255).
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& task) : ChildProcess() {
    Start([&] { return task(); });
  }
  ~ChildProcess() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether it is still running.
  bool Running() {
    if (ended_ || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    End(status);
    return false;
  }
  // Kills it (as a user's kill would) and waits for its end.
  void Kill() {
    if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
    Wait();
  }
  // Its exit code once it has ended; -1 when a signal ended it.
  int Wait() {
    if (!ended_ && pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) End(status);
    }
    return code_;
  }

 protected:
  ChildProcess() = default;
  void Start(const std::function<int()>& task) {
    pid_ = fork();
    EXPECT_GE(pid_, 0);
    if (pid_ == 0) std::_Exit(task());
  }

 private:
  void End(int status) {
    ended_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid_ = -1;
  bool ended_ = false;
  int code_ = -1;
};

// The steps a paused process counts: changes of a name (rename, link,
// removal), or those and the openings of files to read.
enum class Steps : uint8_t { kNameChanges, kNameChangesAndReads };

// The platform's calls with a pause just before the n-th step: the process
// tells the test through one pipe and waits for a byte on another.
class PausingEnv : public platform::Env {
 public:
  PausingEnv(int64_t pause_at, int tell, int wait, Steps steps = Steps::kNameChanges)
      : pause_at_(pause_at), tell_(tell), wait_(wait), steps_(steps) {}
  int OpenToRead(const char* path, int flags) override {
    if (steps_ == Steps::kNameChangesAndReads) NameChanges();
    return Env::OpenToRead(path, flags);
  }
  int Rename(const char* from, const char* to) override {
    NameChanges();
    return Env::Rename(from, to);
  }
  int RenameNoReplace(const char* from, const char* to) override {
    NameChanges();
    return Env::RenameNoReplace(from, to);
  }
  int Link(const char* from, const char* to) override {
    NameChanges();
    return Env::Link(from, to);
  }
  int Unlink(const char* path) override {
    NameChanges();
    return Env::Unlink(path);
  }
  int64_t name_changes() const { return changes_; }

 private:
  void NameChanges() {
    if (++changes_ != pause_at_) return;
    const char paused = 'p';
    char go = 0;
    if (write(tell_, &paused, 1) != 1 || read(wait_, &go, 1) != 1) std::_Exit(99);
  }
  int64_t pause_at_;
  int tell_, wait_;
  Steps steps_;
  std::atomic<int64_t> changes_{0};
};

// A child process running `task` paused just before its n-th step (1-based;
// a change of a name unless `steps` says otherwise) until Resume.
class PausedProcess : public ChildProcess {
 public:
  PausedProcess(int64_t n, const std::function<int()>& task, Steps steps = Steps::kNameChanges) {
    if (pipe(told_) != 0 || pipe(go_) != 0) ADD_FAILURE() << "no pipes";
    Start([&] {
      close(told_[0]);
      close(go_[1]);
      PausingEnv env(n, told_[1], go_[0], steps);
      platform::InstallEnv(&env);
      const int code = task();
      platform::InstallEnv(nullptr);
      return code;
    });
    close(told_[1]);
    close(go_[0]);
  }
  ~PausedProcess() {
    close(told_[0]);
    close(go_[1]);
  }
  // Waits until the child has paused (true) or ended without pausing
  // (false); a child neither paused nor ended within 60 s fails the test.
  bool Paused() {
    pollfd p{told_[0], POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) {
      ADD_FAILURE() << "the child neither paused nor ended";
      return false;
    }
    char c = 0;
    return read(told_[0], &c, 1) == 1;
  }
  void Resume() {
    const char go = 'g';
    if (write(go_[1], &go, 1) != 1) ADD_FAILURE() << "the child is gone";
  }

 private:
  int told_[2] = {-1, -1}, go_[2] = {-1, -1};
};

// A child process running `task` that tells the test when it first sleeps
// between two tries of a lock another process holds.
class WatchedProcess : public ChildProcess {
 public:
  explicit WatchedProcess(const std::function<int()>& task) {
    if (pipe(told_) != 0) ADD_FAILURE() << "no pipe";
    Start([&] {
      close(told_[0]);
      TellingEnv env(told_[1]);
      platform::InstallEnv(&env);
      const int code = task();
      platform::InstallEnv(nullptr);
      return code;
    });
    close(told_[1]);
  }
  ~WatchedProcess() { close(told_[0]); }
  // Waits until the child waits for a lock (true) or ends first (false).
  bool Waits() {
    pollfd p{told_[0], POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) {
      ADD_FAILURE() << "the child neither waited nor ended";
      return false;
    }
    char c = 0;
    return read(told_[0], &c, 1) == 1;
  }

 private:
  struct TellingEnv : platform::Env {
    explicit TellingEnv(int tell) : tell_(tell) {}
    void SleepFor(std::chrono::microseconds span) override {
      if (tell_ >= 0) {
        const char waits = 'w';
        if (write(tell_, &waits, 1) != 1) std::_Exit(98);
        close(tell_);
        tell_ = -1;
      }
      Env::SleepFor(span);
    }
    int tell_;
  };
  int told_[2] = {-1, -1};
};

// The changes of names (or `steps`) a task makes in this process.
inline int64_t NameChangesOf(const std::function<void()>& task, Steps steps = Steps::kNameChanges) {
  PausingEnv env(0, -1, -1, steps);
  platform::InstalledEnv installed(env);
  task();
  return env.name_changes();
}

}  // namespace cv_test
