#include "platform/env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_env.h"

namespace platform {
namespace {

class EnvTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<cv_test::TempFolder>("cv-env");
    dir_ = folder_->path();
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  std::string Get(const std::string& name) {
    std::string body;
    EXPECT_TRUE(ReadWholeFile(P(name), body)) << name;
    return body;
  }
  std::vector<std::string> Names(const std::string& sub = "") {
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolder(sub.empty() ? dir_ : P(sub), entries));
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }
  std::unique_ptr<cv_test::TempFolder> folder_;
  std::string dir_;
};

// A save written in pieces, so that every write of it can be made to fail.
bool SaveInPieces(const std::string& path, const std::string& body) {
  return SaveFileWhole(path, [&](Stream& out) {
    for (size_t at = 0; at < body.size(); at += 7)
      if (!out.WriteExact(body.data() + at, std::min<size_t>(7, body.size() - at))) return false;
    return true;
  });
}

TEST_F(EnvTest, EveryFailingStepLeavesTheOldFileWholeAndNothingBeside) {
  const std::string old_body = "the old content, kept whole";
  const std::string new_body(100, 'n');
  ASSERT_TRUE(WriteFileAtomically(P("target"), old_body));
  struct Case {
    const char* what;
    std::atomic<int64_t> FaultyEnv::*at;
  };
  const Case cases[] = {{"write", &FaultyEnv::fail_write_at},
                        {"sync", &FaultyEnv::fail_sync_at},
                        {"rename", &FaultyEnv::fail_rename_at}};
  for (const Case& c : cases) {
    // Every call of the kind fails in turn until the save needs fewer.
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(n));
      FaultyEnv env;
      (env.*c.at) = n;
      bool saved;
      {
        InstalledEnv installed(env);
        saved = SaveInPieces(P("target"), new_body);
      }
      if (env.failures == 0) {
        ASSERT_TRUE(saved);
        ASSERT_EQ(Get("target"), new_body);
        ASSERT_TRUE(WriteFileAtomically(P("target"), old_body));
        EXPECT_GT(n, 1);
        break;
      }
      EXPECT_FALSE(saved);
      EXPECT_EQ(Get("target"), old_body);
      EXPECT_EQ(Names(), std::vector<std::string>{"target"});
    }
  }
  // A disk that fills up after every possible byte count.
  for (int64_t room = 0; room < static_cast<int64_t>(new_body.size()); room += 13) {
    SCOPED_TRACE(room);
    FaultyEnv env;
    env.disk_bytes = room;
    InstalledEnv installed(env);
    EXPECT_FALSE(SaveInPieces(P("target"), new_body));
    EXPECT_FALSE(CopyFile(P("target"), P("copy"), false));
    EXPECT_EQ(Get("target"), old_body);
    EXPECT_EQ(Names(), std::vector<std::string>{"target"});
  }
}

// A large save asks the system to start writing its pages once 8 MB more
// are written (in pieces, or at one write), so that the sync ending it waits
// for its last part only; a small one does not ask, and a refused request
// changes nothing of the save.
TEST_F(EnvTest, ALargeSaveStartsItsPagesForTheDiskAsItGoes) {
  std::string large(20u << 20, 'x');
  for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  const std::string small(1u << 20, 's');
  struct Case {
    const char* name;
    const std::string* body;
    int64_t fail_at;             // a request refused from this one on (0: never)
    int64_t in_pieces, at_once;  // the requests of each save
  };
  const Case cases[] = {
      {"large", &large, 0, 2, 1}, {"large, refused", &large, 1, 2, 1}, {"small", &small, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyEnv env;
    env.fail_writeback_at = c.fail_at;
    int64_t in_pieces = 0;
    {
      InstalledEnv installed(env);
      ASSERT_TRUE(SaveFileWhole(P("pieces"), [&](Stream& out) {
        for (size_t at = 0; at < c.body->size(); at += 1u << 20)
          if (!out.WriteExact(c.body->data() + at, std::min<size_t>(1u << 20, c.body->size() - at)))
            return false;
        return true;
      }));
      in_pieces = env.writebacks.load();
      ASSERT_TRUE(WriteFileAtomically(P("whole"), *c.body));
    }
    EXPECT_EQ(in_pieces, c.in_pieces);
    EXPECT_EQ(env.writebacks.load() - in_pieces, c.at_once);
    EXPECT_TRUE(Get("pieces") == *c.body);
    EXPECT_TRUE(Get("whole") == *c.body);
  }
}

TEST_F(EnvTest, ANewSaveTakesOverTheTemporaryFileAKilledSaveLeft) {
  ASSERT_TRUE(WriteFileAtomically(P("list.lst"), "old"));
  // What a process killed in the middle of a save leaves.
  const std::string stale = SaveTempNameFor(P("list.lst"));
  EXPECT_EQ(ExtractFileDir(stale), dir_);
  ASSERT_TRUE(WriteFileAtomically(stale, std::string(5000, 'x')));
  ASSERT_EQ(Names().size(), 2u);
  ASSERT_TRUE(WriteFileAtomically(P("list.lst"), "new"));
  EXPECT_EQ(Get("list.lst"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"list.lst"});
  // A name too long for the temporary form gets a hashed one, still its own.
  const std::string long_name(250, 'L');
  EXPECT_NE(SaveTempNameFor(P(long_name)), SaveTempNameFor(P(long_name + "x")));
  EXPECT_LE(ExtractFileName(SaveTempNameFor(P(long_name))).size(), 255u);
  ASSERT_TRUE(WriteFileAtomically(P(long_name), "long"));
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(EnvTest, ConcurrentSavesInOneFolderEachEndWhole) {
  // Threads save two targets of the same folder at once, each with bodies
  // of its own; every target ends as one whole body, nothing else is left.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 40; ++i) {
        const std::string body(1000 + 97 * t, static_cast<char>('a' + t));
        EXPECT_TRUE(SaveInPieces(P(t % 2 ? "odd" : "even"), body));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Names(), (std::vector<std::string>{"even", "odd"}));
  for (const char* name : {"even", "odd"}) {
    const std::string body = Get(name);
    ASSERT_FALSE(body.empty());
    const int t = body[0] - 'a';
    EXPECT_EQ(body, std::string(1000 + 97 * t, body[0])) << name;
  }
}

TEST_F(EnvTest, FoldersMadeByAFailedCallGoAgain) {
  for (int64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    FaultyEnv env;
    env.fail_make_folder_at = n;
    InstalledEnv installed(env);
    EXPECT_FALSE(ForceDirectories(P("a/b/c")));
    EXPECT_TRUE(Names().empty());
  }
  std::vector<std::string> made;
  ASSERT_TRUE(ForceDirectories(P("a/b/c"), &made));
  EXPECT_EQ(made, (std::vector<std::string>{P("a"), P("a/b"), P("a/b/c")}));
  ASSERT_TRUE(WriteFileAtomically(P("a/kept"), "x"));
  RemoveMadeFolders(made);
  EXPECT_EQ(Names("a"), std::vector<std::string>{"kept"});
}

// A second name for a file is the same file (a hard link); where the file
// system refuses hard links it is a copy; any other failure makes nothing.
// Links go through the installed object, which counts them and fails them.
TEST_F(EnvTest, ASecondNameIsALinkOrACopy) {
  ASSERT_TRUE(WriteFileAtomically(P("list"), "the list"));
  FileInfo list, second;
  ASSERT_TRUE(GetFileInfo(P("list"), list));
  ASSERT_TRUE(LinkOrCopyFile(P("list"), P("aside")));
  ASSERT_TRUE(GetFileInfo(P("aside"), second));
  EXPECT_EQ(std::make_pair(second.device, second.inode), std::make_pair(list.device, list.inode));
  EXPECT_FALSE(LinkOrCopyFile(P("list"), P("aside"))) << "a name that is there is kept";
  EXPECT_FALSE(LinkOrCopyFile(P("missing"), P("other")));
  ASSERT_TRUE(DeleteFile(P("aside")));

  struct Case {
    int error;
    bool copied;
  };
  for (const Case c : {Case{EPERM, true}, Case{ENOTSUP, true}, Case{EIO, false}, Case{ENOSPC, false}}) {
    SCOPED_TRACE(c.error);
    FaultyEnv env;
    env.fail_link_at = 1;
    env.link_error = c.error;
    bool made;
    {
      InstalledEnv installed(env);
      made = LinkOrCopyFile(P("list"), P("aside"));
    }
    EXPECT_EQ(env.links, 1);
    EXPECT_EQ(made, c.copied);
    if (c.copied) {
      EXPECT_EQ(Get("aside"), "the list");
      ASSERT_TRUE(GetFileInfo(P("aside"), second));
      EXPECT_NE(second.inode, list.inode) << "a copy is a file of its own";
      ASSERT_TRUE(DeleteFile(P("aside")));
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"list"});
  }
}

// A kill at the n-th change of a name (rename, link, removal) ends the
// process just before that change: the changes before it are made, it and
// those after it are not.
TEST_F(EnvTest, AKillAtTheNthNameChangeEndsTheProcessBeforeIt) {
  const auto steps = [this] {
    RenameFile(P("a"), P("b"), true);
    LinkOrCopyFile(P("b"), P("c"));
    DeleteFile(P("b"));
    RenameFile(P("c"), P("d"), true);
  };
  const std::vector<std::vector<std::string>> after = {{"a"}, {"b"}, {"b", "c"}, {"c"}, {"d"}};
  for (int64_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    for (const std::string& name : Names()) ASSERT_TRUE(DeleteFile(P(name)));
    ASSERT_TRUE(WriteFileAtomically(P("a"), "x"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FaultyEnv env;
      env.kill_at_name_change = n;
      InstalledEnv installed(env);
      steps();
      _exit(env.name_changes == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (n <= 4) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(Names(), after[static_cast<size_t>(n - 1)]);
  }
}

// A save given up (at a stop, or failed) and a file discarded lose their
// name before the call returns; the freeing of their data (the last close,
// which the system makes wait for the pages still going to the disk, as the
// double's release pause does) is left to CloseLater's worker. So the call
// returns long before the pause ends, a new save of the same target meanwhile
// is not held up, and the data is freed once (no descriptor is kept) by the
// time the object is replaced.
TEST_F(EnvTest, AFileGivenUpLosesItsNameAtOnceAndItsDataOnTheWorker) {
  constexpr auto kPause = std::chrono::milliseconds(1000);
  const std::string body(1u << 20, 'b');
  struct Case {
    const char* name;
    int64_t fail_write_at;
    std::function<bool(const std::string&)> give_up;  // false when it went wrong
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"save abandoned",
       0,
       [this](const std::string& b) {
         WholeFileSave save;
         if (!save.Begin(P("t")) || !save.stream().WriteExact(b.data(), b.size())) return false;
         save.Abandon();
         return true;
       },
       {"d", "t"}},
      {"save failed at a write",
       2,
       [this](const std::string& b) {
         return !SaveFileWhole(P("t"), [&](Stream& out) {
           return out.WriteExact(b.data(), b.size()) && out.WriteExact(b.data(), b.size());
         });
       },
       {"d", "t"}},
      {"file discarded", 0, [this](const std::string&) { return DiscardFile(P("d")); }, {"t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileAtomically(P("t"), "old"));
    ASSERT_TRUE(WriteFileAtomically(P("d"), body));
    FaultyEnv env;
    env.release_pause = kPause;
    env.fail_write_at = c.fail_write_at;
    {
      InstalledEnv installed(env);
      auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(c.give_up(body));
      EXPECT_LT(std::chrono::steady_clock::now() - start, kPause / 2);
      EXPECT_EQ(Names(), c.left);
      EXPECT_EQ(Get("t"), "old");
      env.fail_write_at = 0;
      start = std::chrono::steady_clock::now();
      EXPECT_TRUE(WriteFileAtomically(P("t"), "new"));
      EXPECT_LT(std::chrono::steady_clock::now() - start, kPause / 2);
      EXPECT_EQ(Get("t"), "new");
    }
    EXPECT_EQ(env.releases, 1);
  }
}

// The process's normal exit waits for the worker: a child that gives up a
// save and ends through exit() ends only once the save's data is freed (the
// double marks it in a file after its pause).
TEST_F(EnvTest, ANormalExitWaitsForTheDataOfASaveGivenUp) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct Marking : FaultyEnv {
      std::string mark;
      int Close(int fd) override {
        const int r = FaultyEnv::Close(fd);
        if (releases > 0) ::close(::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        return r;
      }
    };
    // Installed for the rest of the process, as the default object is (the
    // one it replaces kept, not leaked).
    auto* env = new Marking;
    env->mark = P("freed");
    env->release_pause = std::chrono::milliseconds(300);
    static Env* const replaced = InstallEnv(env);
    (void)replaced;
    WholeFileSave save;
    const bool begun = save.Begin(P("t")) && save.stream().WriteExact("abc", 3);
    save.Abandon();
    std::exit(begun ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"freed"});
}

// A sync that takes a tenth of a second (or `pause`), counted; the hook of
// the waits for it counts its calls made while one is under way, throws
// when asked to, and answers `stops` (a stop asked).
struct SlowSync : FaultyEnv {
  bool SyncMayWait() const override { return true; }
  std::atomic<bool> syncing{false};
  std::atomic<int> ended{0};
  std::chrono::milliseconds pause{100};
  int Sync(int fd) override {
    syncing = true;
    std::this_thread::sleep_for(pause);
    const int r = FaultyEnv::Sync(fd);
    const int e = errno;
    syncing = false;
    ++ended;
    errno = e;
    return r;
  }
};
struct WaitHook {
  static inline SlowSync* env = nullptr;
  static inline std::atomic<int> calls{0};
  static inline bool throws = false;
  static inline std::atomic<bool> stops{false};
  static bool Call() {
    if (env->syncing) ++calls;
    if (throws) throw std::runtime_error("the host's method");
    return stops;
  }
};

// A save's wait for the disk calls the hook all along, on the saving thread,
// and ends with the sync's answer; a hook that throws is rethrown once the
// sync has ended.
TEST_F(EnvTest, AWaitForTheDiskCallsTheHookAllAlong) {
  SlowSync env;
  WaitHook::env = &env;
  WaitHook::calls = 0;
  WaitHook::throws = false;
  WaitHook::stops = false;
  InstalledEnv installed(env);
  const DiskWaitHook before = SetDiskWaitHook(&WaitHook::Call);
  EXPECT_TRUE(WriteFileAtomically(P("t"), "new"));
  EXPECT_EQ(Get("t"), "new");
  EXPECT_EQ(env.ended, 1);
  EXPECT_GE(WaitHook::calls, 3) << "a call every few milliseconds of the wait";

  env.fail_sync_at = env.syncs + 1;
  EXPECT_FALSE(WriteFileAtomically(P("t"), "newer"));
  EXPECT_EQ(Get("t"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"t"});

  const int fd = ::open(P("t").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  env.fail_sync_at = env.syncs + 1;
  errno = 0;
  EXPECT_EQ(SyncWaiting(fd), -1);
  EXPECT_EQ(errno, EIO);
  WaitHook::throws = true;
  const int ended = env.ended;
  EXPECT_THROW(SyncWaiting(fd), std::runtime_error);
  EXPECT_EQ(env.ended, ended + 1) << "the sync ends before the throw goes on";
  ::close(fd);
  SetDiskWaitHook(before);
}

// A stop asked while a save waits for the disk ends the save at once: the
// target and the folder as before, the sync finished by the worker (which
// installing an object waits for). Other waits go on to the sync's end.
TEST_F(EnvTest, AStopEndsASavesWaitForTheDisk) {
  SlowSync env;
  env.pause = std::chrono::milliseconds(1000);
  WaitHook::env = &env;
  WaitHook::throws = false;
  WaitHook::stops = false;
  const DiskWaitHook before = SetDiskWaitHook(&WaitHook::Call);
  ASSERT_TRUE(WriteFileAtomically(P("t"), "old"));
  WaitHook::stops = true;
  {
    InstalledEnv installed(env);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WriteFileAtomically(P("t"), "stopped"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, env.pause / 2) << "the save waited for the disk";
    EXPECT_EQ(Get("t"), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"t"});
    EXPECT_EQ(env.ended, 0);
    FinishLateCloses();
    EXPECT_EQ(env.ended, 1) << "the worker joins the sync it was handed";

    const int fd = ::open(P("t").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    env.pause = std::chrono::milliseconds(100);
    EXPECT_EQ(SyncWaiting(fd), 0) << "a wait that no stop ends";
    EXPECT_EQ(env.ended, 2);
    errno = 0;
    EXPECT_EQ(SyncWaiting(fd, true), -1);
    EXPECT_EQ(errno, ECANCELED);
    ::close(fd);
  }
  EXPECT_EQ(env.ended, 3) << "installing an object waits for the sync handed over";
  SetDiskWaitHook(before);
}

TEST(EnvClock, TheClockIsReadThroughTheInstalledObject) {
  struct FixedClock : Env {
    std::chrono::steady_clock::time_point SteadyNow() override {
      return std::chrono::steady_clock::time_point(std::chrono::hours(5));
    }
  } fixed;
  InstalledEnv installed(fixed);
  EXPECT_EQ(SteadyNow().time_since_epoch(), std::chrono::hours(5));
}

}  // namespace
}  // namespace platform
