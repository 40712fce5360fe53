#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace platform {
namespace {

using Kind = FileLocks::Kind;
using std::chrono::milliseconds;

class FileLocksTest : public testing::Test {
 protected:
  cv_test::TempFolder folder_{"cv-locks"};
  const std::string path_ = folder_.path() + "/.set.cvlock~";
};

// A child process that opens the lock file, takes `byte` as `kind`, tells
// the parent through a pipe and then waits to be killed.
pid_t HolderProcess(const std::string& path, uint32_t byte, Kind kind) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    auto locks = FileLocks::Open(path);
    const char ok = locks && locks->TryLock(byte, kind) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ok = 'n';
  const bool told = read(ready[0], &ok, 1) == 1;
  close(ready[0]);
  if (pid > 0 && (!told || ok != 'y')) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A lock a killed process held goes with it; the bytes are locks of their
// own; shared holders keep out an exclusive one, not each other.
TEST_F(FileLocksTest, LocksOfAnotherProcessKeepOutUntilItEnds) {
  const pid_t holder = HolderProcess(path_, 0, Kind::kExclusive);
  ASSERT_GT(holder, 0);
  auto mine = FileLocks::Open(path_);
  ASSERT_TRUE(mine);
  EXPECT_FALSE(mine->TryLock(0, Kind::kShared));
  EXPECT_FALSE(mine->TryLock(0, Kind::kExclusive));
  EXPECT_TRUE(mine->TryLock(1, Kind::kExclusive)) << "another byte is another lock";
  mine->Unlock(1);
  Kill(holder);
  EXPECT_TRUE(mine->TryLock(0, Kind::kExclusive)) << "a killed holder's lock stayed";

  const pid_t reader = HolderProcess(path_, 1, Kind::kShared);
  ASSERT_GT(reader, 0);
  EXPECT_TRUE(mine->TryLock(1, Kind::kShared));
  EXPECT_FALSE(mine->TryLock(1, Kind::kExclusive)) << "held shared by another";
  EXPECT_TRUE(mine->TryLock(1, Kind::kShared)) << "a refused change keeps what was held";
  Kill(reader);
  EXPECT_TRUE(mine->TryLock(1, Kind::kExclusive));
}

// Two openings in one process are two holders; closing one lets its locks go.
TEST_F(FileLocksTest, TwoOpeningsAreTwoHolders) {
  auto first = FileLocks::Open(path_);
  auto second = FileLocks::Open(path_);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->CanLockAlone());
  ASSERT_TRUE(first->TryLock(0, Kind::kExclusive));
  EXPECT_FALSE(second->TryLock(0, Kind::kShared));
  first.reset();
  EXPECT_TRUE(second->TryLock(0, Kind::kExclusive));
}

// A wait ends when granted, when its time is up or when it is given up.
TEST_F(FileLocksTest, AWaitEndsGrantedTimedOutOrGivenUp) {
  auto first = FileLocks::Open(path_);
  auto second = FileLocks::Open(path_);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->TryLock(0, Kind::kExclusive));
  EXPECT_FALSE(second->Lock(0, Kind::kExclusive, milliseconds(30)));
  int asked = 0;
  EXPECT_FALSE(second->Lock(0, Kind::kExclusive, FileLocks::kNoEnd, [&] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
  first->Unlock(0);
  EXPECT_TRUE(second->Lock(0, Kind::kExclusive, milliseconds(30)));
}

// A symbolic link or a folder in place of the lock file is refused: nothing
// is made or opened through it.
TEST_F(FileLocksTest, ALinkOrAFolderAtTheNameIsRefused) {
  const std::string elsewhere = folder_.path() + "/elsewhere";
  const std::string existing = folder_.path() + "/existing";
  ASSERT_EQ(symlink(elsewhere.c_str(), path_.c_str()), 0);
  EXPECT_FALSE(FileLocks::Open(path_)) << "a link to nothing";
  EXPECT_NE(access(elsewhere.c_str(), F_OK), 0) << "made through the link";
  ASSERT_EQ(unlink(path_.c_str()), 0);
  { ASSERT_TRUE(FileLocks::Open(existing)); }
  ASSERT_EQ(symlink(existing.c_str(), path_.c_str()), 0);
  EXPECT_FALSE(FileLocks::Open(path_)) << "a link to a lock file";
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  EXPECT_FALSE(FileLocks::Open(path_)) << "a folder";
  ASSERT_EQ(rmdir(path_.c_str()), 0);
  // A pipe opens for writing without blocking: only the check that the file
  // is a plain one refuses it.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_FALSE(FileLocks::Open(path_)) << "a pipe";
  ASSERT_EQ(unlink(path_.c_str()), 0);
  EXPECT_FALSE(FileLocks::Open(path_, true)) << "a name not there, opened only when there";
  EXPECT_NE(access(path_.c_str(), F_OK), 0) << "made though only an existing one was asked for";
}

// An opening whose name comes to hold anything but a plain file (another
// opening's file is one) is not reopened there: the reopen fails and the
// opening holds nothing, whatever it held before.
TEST_F(FileLocksTest, AReopenChecksWhatTheNameHoldsAsAnOpenDoes) {
  struct Case {
    const char* what;
    int (*put)(const char*);
    bool reopens;
  };
  const Case cases[] = {
      {"a plain file", [](const char* p) { return close(open(p, O_CREAT | O_WRONLY, 0600)); }, true},
      {"a pipe", [](const char* p) { return mkfifo(p, 0600); }, false},
      {"a folder", [](const char* p) { return mkdir(p, 0700); }, false},
      {"a link", [](const char* p) { return symlink("elsewhere", p); }, false},
      {"nothing", [](const char*) { return 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto locks = FileLocks::Open(path_);
    ASSERT_TRUE(locks);
    ASSERT_TRUE(locks->TryLock(0, Kind::kExclusive));
    ASSERT_EQ(unlink(path_.c_str()), 0);
    EXPECT_FALSE(locks->NameHoldsIt());
    ASSERT_EQ(c.put(path_.c_str()), 0);
    EXPECT_EQ(locks->Reopen(), c.reopens);
    EXPECT_EQ(locks->NameHoldsIt(), c.reopens);
    EXPECT_EQ(locks->TryLock(1, Kind::kExclusive), c.reopens);
    locks.reset();
    std::filesystem::remove_all(path_);
  }
}

// A note written in a lock file outlives its opening, for the next to read;
// the name is removed only while it holds the opening's own file.
TEST_F(FileLocksTest, ANoteOutlivesItsHolderAndTheNameGoesOnlyWithItsFile) {
  {
    auto locks = FileLocks::Open(path_);
    ASSERT_TRUE(locks);
    EXPECT_EQ(locks->Note(), 0);
    EXPECT_TRUE(locks->WriteNote('u'));
  }
  {
    auto next = FileLocks::Open(path_, true);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Note(), 'u');
    ASSERT_EQ(rename(path_.c_str(), (path_ + ".moved").c_str()), 0);
    { ASSERT_TRUE(FileLocks::Open(path_)); }
    EXPECT_FALSE(next->RemoveName()) << "another file's name removed";
    EXPECT_EQ(access(path_.c_str(), F_OK), 0);
    auto third = FileLocks::Open(path_, true);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->RemoveName());
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
  }
}

// A lock file that cannot be written still gives shared locks.
TEST_F(FileLocksTest, AReadOnlyLockFileGivesSharedLocksOnly) {
  ASSERT_TRUE(FileLocks::Open(path_));
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
  auto locks = FileLocks::Open(path_);
  ASSERT_TRUE(locks);
  EXPECT_FALSE(locks->CanLockAlone());
  EXPECT_TRUE(locks->TryLock(0, Kind::kShared));
  EXPECT_FALSE(locks->TryLock(1, Kind::kExclusive));
}

}  // namespace
}  // namespace platform
