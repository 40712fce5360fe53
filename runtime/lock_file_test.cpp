#include "runtime/lock_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "runtime/process_state.h"
#include "tests/support/paused_process.h"
#include "tests/support/scoped_log.h"
#include "tests/support/test_env.h"

namespace {

using Kind = rt::TLockFile::Kind;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Another process holding `byte` of the lock file `path` as `kind` until it
// is killed with the object.
class Holder {
 public:
  Holder(const std::string& path, uint32_t byte, Kind kind) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      auto locks = platform::FileLocks::Open(path);
      const char ok = locks && locks->TryLock(byte, kind) ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char ok = 'n';
    held_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class LockFileTest : public testing::Test {
 protected:
  void TearDown() override {
    rt::SetYieldProcess(nullptr, 0);
    rt::set_global_panic_state(0);
  }
  cv_test::TempFolder folder_{"cv-lockfile"};
  const std::string path_ = folder_.path() + "/.set.cvlock~";
};

// A byte another opening of this process holds in the way is not waited
// for, however long the wait may be: false at once, with a line in the log;
// bytes held so as not to be in the way (shared by both, another byte, the
// opening's own byte changing its kind) are granted. A byte the first
// opening took shared and then exclusive is in the way as exclusive.
TEST_F(LockFileTest, AHoldOfThisProcessIsNotWaitedFor) {
  struct Case {
    Kind held, asked;
    uint32_t asked_byte;
    bool granted;
    // What the first opening then changes byte 0 to, if anything.
    std::optional<Kind> changed_to = std::nullopt;
  };
  const Case cases[] = {
      {Kind::kExclusive, Kind::kExclusive, 0, false},
      {Kind::kExclusive, Kind::kShared, 0, false},
      {Kind::kShared, Kind::kExclusive, 0, false},
      {Kind::kShared, Kind::kShared, 0, true},
      {Kind::kExclusive, Kind::kExclusive, 1, true},
      {Kind::kShared, Kind::kShared, 0, false, Kind::kExclusive},
      {Kind::kExclusive, Kind::kShared, 0, true, Kind::kShared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.held)) + " held" +
                 (c.changed_to ? " then " + std::to_string(static_cast<int>(*c.changed_to)) : "") + ", " +
                 std::to_string(static_cast<int>(c.asked)) + " asked of byte " +
                 std::to_string(c.asked_byte));
    const cv_test::ScopedLog log;
    auto first = rt::TLockFile::Open(path_);
    auto second = rt::TLockFile::Open(path_);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Lock(0, c.held, rt::TLockFile::kNoEnd));
    if (c.changed_to) {
      ASSERT_TRUE(first->Lock(0, *c.changed_to, rt::TLockFile::kNoEnd));
    }
    const auto start = Clock::now();
    EXPECT_EQ(second->Lock(c.asked_byte, c.asked, milliseconds(3000)), c.granted);
    EXPECT_LT(Clock::now() - start, milliseconds(1000)) << "it waited";
    EXPECT_EQ(log.Text().find("held by this process already") != std::string::npos, !c.granted);
    // The refusal is known as this process's own hold, for the caller's line.
    EXPECT_EQ(second->HeldHere(), !c.granted);
    // Once the first lets go, the second has it.
    first->Unlock(0);
    EXPECT_TRUE(second->Lock(0, Kind::kExclusive, milliseconds(0)));
    // The first's own byte changes kind while only it holds it.
    second.reset();
    EXPECT_TRUE(first->Lock(0, Kind::kShared, milliseconds(0)));
    EXPECT_TRUE(first->Lock(0, Kind::kExclusive, milliseconds(0)));
  }
}

struct YieldCount {
  int calls = 0;
  int stop_at = 0;
  Clock::time_point stopped;
};
YieldCount g_yields;

void StopAtNthYield(intptr_t) {
  if (++g_yields.calls == g_yields.stop_at) {
    g_yields.stopped = Clock::now();
    rt::set_global_panic_state(2);
  }
}

// A wait for another process's hold calls the host's yield method between
// its tries (at most once per interval), and a stop asked from it ends the
// wait within 100 ms.
TEST_F(LockFileTest, AWaitYieldsToTheHostAndEndsAtAStop) {
  const Holder other(path_, 0, Kind::kExclusive);
  ASSERT_TRUE(other.held());
  auto mine = rt::TLockFile::Open(path_);
  ASSERT_TRUE(mine);
  g_yields = {0, 20, {}};
  rt::SetYieldProcess(&StopAtNthYield, 0);
  const auto start = Clock::now();
  EXPECT_FALSE(mine->Lock(0, Kind::kExclusive, milliseconds(5000)));
  const auto end = Clock::now();
  ASSERT_EQ(g_yields.calls, 20) << "the host was not called while waiting";
  EXPECT_LT(end - g_yields.stopped, milliseconds(100));
  // Twenty calls, at most one per 10 ms, with pauses of up to 10 ms.
  EXPECT_GE(end - start, 19 * rt::kHostYieldInterval);
  EXPECT_LT(end - start, milliseconds(2000));
}

// A try takes a byte without waiting and without calling the host: false at
// once while another process holds it, granted once it is let go.
TEST_F(LockFileTest, ATryNeitherWaitsNorCallsTheHost) {
  auto mine = rt::TLockFile::Open(path_);
  ASSERT_TRUE(mine);
  g_yields = {0, 0, {}};
  rt::SetYieldProcess(&StopAtNthYield, 0);
  {
    const Holder other(path_, 0, Kind::kShared);
    ASSERT_TRUE(other.held());
    const auto start = Clock::now();
    EXPECT_FALSE(mine->TryLock(0, Kind::kExclusive));
    EXPECT_LT(Clock::now() - start, milliseconds(500));
    EXPECT_FALSE(mine->HeldHere()) << "another process's hold taken for this one's";
    EXPECT_TRUE(mine->TryLock(0, Kind::kShared)) << "a shared hold beside another's";
  }
  EXPECT_TRUE(mine->TryLock(0, Kind::kExclusive));
  EXPECT_EQ(g_yields.calls, 0) << "a try called the host";
}

// A byte granted on a file its name no longer holds (the lock file removed
// and made again by another, who holds it) is taken on the file the name
// holds now: the wait is for that holder. Bytes held before move with it.
TEST_F(LockFileTest, ALockIsTakenOnTheFileTheNameHolds) {
  auto mine = rt::TLockFile::Open(path_);
  ASSERT_TRUE(mine);
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  {
    const Holder other(path_, 0, Kind::kExclusive);
    ASSERT_TRUE(other.held());
    EXPECT_FALSE(mine->Lock(0, Kind::kExclusive, milliseconds(100))) << "granted on a removed file";
  }
  ASSERT_TRUE(mine->Lock(0, Kind::kExclusive, milliseconds(1000)));
  {
    const Holder probe(path_, 0, Kind::kShared);
    EXPECT_FALSE(probe.held()) << "the byte is not held on the file of the name";
  }
  // Removed while byte 0 is held: taking byte 1 moves both to the new file.
  ASSERT_EQ(std::remove(path_.c_str()), 0);
  ASSERT_TRUE(mine->Lock(1, Kind::kExclusive, milliseconds(1000)));
  for (uint32_t byte : {0u, 1u}) {
    const Holder probe(path_, byte, Kind::kShared);
    EXPECT_FALSE(probe.held()) << "byte " << byte << " is not held on the file of the name";
  }
}

// A symbolic link put at the lock file's name, even one to the very file
// held, is no lock file: a lock asked for then is refused (the name is
// never followed), whether the opening held a byte before or not, and
// nothing is made through the link.
TEST_F(LockFileTest, ALinkAtTheNameToTheHeldFileIsRefused) {
  const std::string moved = folder_.path() + "/moved.cvlock~";
  for (const bool held_before : {false, true}) {
    SCOPED_TRACE(held_before ? "a byte held before" : "nothing held before");
    auto mine = rt::TLockFile::Open(path_);
    ASSERT_TRUE(mine);
    if (held_before) {
      ASSERT_TRUE(mine->Lock(0, Kind::kExclusive, milliseconds(0)));
    }
    ASSERT_EQ(std::rename(path_.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(moved.c_str(), path_.c_str()), 0);
    EXPECT_FALSE(mine->Lock(1, Kind::kExclusive, milliseconds(100))) << "granted through a link";
    EXPECT_FALSE(mine->Lock(1, Kind::kShared, milliseconds(0))) << "granted through a link";
    mine.reset();
    ASSERT_EQ(unlink(path_.c_str()), 0);
    ASSERT_EQ(unlink(moved.c_str()), 0);
  }
}

// What the host's yield method does in a save's wait: a stop, or the other
// process let go on, at its n-th call.
struct SaveYields {
  int calls = 0;
  int act_at = 0;
  bool stop = false;
  cv_test::PausedProcess* other = nullptr;
  Clock::time_point acted;
};
SaveYields g_save_yields;

void ActAtNthYield(intptr_t) {
  if (++g_save_yields.calls != g_save_yields.act_at) return;
  g_save_yields.acted = Clock::now();
  if (g_save_yields.stop)
    rt::set_global_panic_state(2);
  else
    g_save_yields.other->Resume();
}

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Another process paused in the middle of a save of a target (its
// temporary file written and locked, just before it is renamed into
// place): a save of the same target here yields to the host while it
// waits; a stop asked from the yield ends it within 100 ms, false, with the
// target as it was and the other's save left to end; the other let go on
// from the yield, the save here follows it.
TEST_F(LockFileTest, ASaveWaitingForAnotherProcessesSaveYieldsAndEndsAtAStop) {
  struct Case {
    const char* name;
    bool stop;
    bool saved;
    const char* after_both;
  };
  const Case cases[] = {{"stopped", true, false, "theirs"}, {"waited", false, true, "mine"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = folder_.path() + "/list.txt";
    ASSERT_TRUE(platform::WriteFileAtomically(target, std::string("before")));
    cv_test::PausedProcess other(
        1, [&] { return platform::WriteFileAtomically(target, std::string("theirs")) ? 0 : 1; });
    ASSERT_TRUE(other.Paused());
    g_save_yields = {0, 20, c.stop, &other, {}};
    rt::SetYieldProcess(&ActAtNthYield, 0);
    // On a thread of its own, so that a save that never yields fails the
    // test instead of holding it.
    auto saved = std::async(std::launch::async, [&] {
      const bool ok = platform::WriteFileAtomically(target, std::string("mine"));
      return std::make_pair(ok, Clock::now());
    });
    if (saved.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the save neither yielded nor ended";
      rt::set_global_panic_state(2);
      other.Resume();
    }
    const auto [ok, end] = saved.get();
    rt::SetYieldProcess(nullptr, 0);
    rt::set_global_panic_state(0);
    // Called on while the other ends its save, when let go on.
    EXPECT_GE(g_save_yields.calls, 20) << "the host was not called while waiting";
    EXPECT_EQ(ok, c.saved);
    if (c.stop) {
      EXPECT_LT(end - g_save_yields.acted, milliseconds(100));
      EXPECT_EQ(Content(target), "before");
      other.Resume();
    }
    EXPECT_EQ(other.Wait(), 0) << "the other save failed";
    EXPECT_EQ(Content(target), c.after_both);
  }
}

}  // namespace
