// One word-list index worked on by several processes at once, through the
// engine's exports as hosts make them, each process of its own: index runs
// and openers (clusters). A run paused just before each change of a name in
// it while another process opens the index, and runs and openers racing
// freely: every opening reads one build, every run answers true, and the
// index and its backup are whole builds at the end. The index's lock file:
// waits for it yield to the host and end at a stop, a run of an index this
// process holds already answers false at once, a lock file removed during a
// run or replaced by a symbolic link does not let two runs build at once,
// and a name that is not an index gets no lock file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "include/cv_host_records.h"
#include "platform/utf.h"
#include "tests/support/child_host.h"
#include "tests/support/file_failures.h"
#include "tests/support/leftovers.h"
#include "tests/support/library_host.h"
#include "tests/support/lock_bytes.h"
#include "tests/support/paused_process.h"
#include "tests/support/test_env.h"
#include "tests/support/yield_clock.h"

namespace {

namespace fs = std::filesystem;
using cv_test::ChildProcess;
using cv_test::Library;
using cv_test::PausedProcess;
using cv_test::WatchedProcess;

struct Row {
  int32_t n_texts = 0;
  int32_t freq = 0;
  std::u16string word;
  bool operator==(const Row&) const = default;
};

struct Engine {
  Library lib{"libCV8_General_API_DLL.so"};
  void (*setup)(uint32_t, void*,
                intptr_t) = lib.Get<void(uint32_t, void*, intptr_t)>("ReadSettingsAndSetupWindowMessaging");
  int32_t (*set_tool)(int32_t) = lib.Get<int32_t(int32_t)>("SetCurrentTool");
  int32_t (*add_file)(const char16_t*) = lib.Get<int32_t(const char16_t*)>("AddAFileToProcess");
  int32_t (*free_files)() = lib.Get<int32_t()>("FreeFilesToProcess");
  void (*details)(void*, int32_t, int32_t) = lib.Get<void(void*, int32_t, int32_t)>("GetWordListDetails");
  int32_t (*compute_index)(const char16_t*) = lib.Get<int32_t(const char16_t*)>("ComputeWordListIndex");
  int32_t (*compute_clusters)(int32_t, const char16_t*, const char16_t*) =
      lib.Get<int32_t(int32_t, const char16_t*, const char16_t*)>("ComputeWordListClusters");
  int32_t (*moving_window)(const char16_t*) =
      lib.Get<int32_t(const char16_t*)>("ComputeAndSaveIndexMovingWindow");
  int32_t (*save_list)(const char16_t*, int32_t,
                       void*) = lib.Get<int32_t(const char16_t*, int32_t, void*)>("SaveWordList");
  void (*set_yield)(void*, intptr_t) = lib.Get<void(void*, intptr_t)>("SetProcessMessages");
  void (*stop)() = lib.Get<void()>("StopProcessing");
  bool (*set_log_name)(const char16_t*) = lib.Get<bool(const char16_t*)>("SetTheLogFileName");
  bool (*set_logging)(uint8_t) = lib.Get<bool(uint8_t)>("SetLogging");

  // Logs into `log`, emptied, as a host sets it.
  void LogInto(const fs::path& log) {
    std::ofstream(log).close();
    // False when the name is the one set already.
    set_log_name(platform::FromUtf8(log.string()).c_str());
    ASSERT_TRUE(set_logging(1));
  }

  // Every row of the list, read until the first all-zero record.
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (int32_t i = 0;; ++i) {
      cv::WordListDetailsRec r;
      std::memset(&r, 0xAB, sizeof r);
      details(&r, i, 0);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
      if (std::all_of(bytes, bytes + sizeof r, [](uint8_t b) { return b == 0; })) return rows;
      rows.push_back(Row{r.n_texts, r.freq, std::u16string(r.word)});
    }
  }
  bool Index(const fs::path& tokens) {
    return compute_index(platform::FromUtf8(tokens.string()).c_str()) == -1;
  }
  bool MovingWindow(const fs::path& tokens) {
    return moving_window(platform::FromUtf8(tokens.string()).c_str()) == -1;
  }
  // Saves the opened index the holder holds again under its own name (its
  // statistics, notes and headings), as a results file.
  bool SaveIndexAgain(const fs::path& tokens) {
    return save_list(platform::FromUtf8(tokens.string()).c_str(), 4, nullptr) == -1;
  }
  // The two-word clusters of the index `base` (its name without extension),
  // saved as `out`; none when the export refuses.
  std::optional<std::vector<Row>> Clusters(const fs::path& base, const fs::path& out) {
    fs::remove(out);
    const std::u16string index = platform::FromUtf8(base.string() + ".tokens");
    if (compute_clusters(2, index.c_str(), platform::FromUtf8(out.string()).c_str()) != -1)
      return std::nullopt;
    return Rows();
  }
};

constexpr const char* kExtensions[] = {".tokens", ".types", ".stats", ".markup"};

std::string TextOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of an index's lock file: its run, and its names.
constexpr uint32_t kRunByte = 0;
constexpr uint32_t kNamesByte = 1;

using cv_test::ByteHeld;
// Whether some holder has byte `byte` alone (a shared hold would be granted).
bool ByteHeldAlone(const fs::path& lock, uint32_t byte) { return ByteHeld(lock, byte, true); }

// Waits for a child until `most` has passed: its exit code, or -2 when it
// still runs (it is then left to its object to kill).
int WaitAtMost(ChildProcess& child, std::chrono::seconds most) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (child.Running())
    if (std::chrono::steady_clock::now() > until)
      return -2;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return child.Wait();
}

// Two files of an index made of the same texts at different moments: the
// same length, and bytes that differ only in the few that hold the time the
// statistics were made.
bool SameButForTheTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  return differ <= 64;
}

class IndexProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = folder_.File("settings");
    fs::create_directories(settings_);
    // Three builds of two texts each, of words of their own: a hundred
    // words, each a hundredth of the words and met four times in a text, so
    // that every pair of neighbours is a cluster.
    for (char b = 0; b < 3; ++b) {
      std::vector<std::string> texts;
      for (int t = 0; t < 2; ++t) {
        std::string text;
        for (int round = 0; round < 4; ++round)
          for (int w = 0; w < 100; ++w) {
            const int k = (w + 7 * t) % 100;
            text += std::string{static_cast<char>('K' + b), static_cast<char>('a' + k / 10),
                                static_cast<char>('a' + k % 10)} +
                    (w % 10 == 9 ? ".\n" : " ");
          }
        texts.push_back(folder_.Write("texts" + std::to_string(b) + "/t" + std::to_string(t) + ".txt", text));
      }
      builds_.push_back(texts);
    }
  }

  void StartHost(Engine& e) {
    setenv("CORVANTIS_TOOL", "0", 1);
    setenv("CORVANTIS_SETTINGS_FOLDER", settings_.c_str(), 1);
    ASSERT_TRUE(e.lib.ok()) << dlerror();
    e.setup(77, nullptr, 0);
    ASSERT_EQ(e.set_tool(0), 0);
  }
  // Runs `body` in a child host (its settings block private under `tag`)
  // started by StartHost.
  void InHost(const std::string& tag, const std::function<void(Engine&)>& body) {
    cv_test::InChildHost(tag, [&] {
      Engine e;
      StartHost(e);
      body(e);
    });
  }
  void Choose(Engine& e, int build) {
    e.free_files();
    for (const std::string& p : builds_[static_cast<size_t>(build)])
      ASSERT_EQ(e.add_file(platform::FromUtf8(p).c_str()), -1) << p;
  }
  // The clusters of each build, each indexed in a folder of its own.
  std::vector<std::vector<Row>> ClustersOfEachBuild(Engine& e) {
    std::vector<std::vector<Row>> lists;
    for (int b = 0; b < 3; ++b) {
      const fs::path dir = fs::path(folder_.path()) / ("build" + std::to_string(b));
      fs::create_directories(dir);
      Choose(e, b);
      EXPECT_TRUE(e.Index(dir / "kjv.tokens"));
      const auto rows = e.Clusters(dir / "kjv", dir / "clusters.lst");
      EXPECT_TRUE(rows && !rows->empty());
      lists.push_back(rows.value_or(std::vector<Row>{}));
    }
    EXPECT_NE(lists[0], lists[1]);
    EXPECT_NE(lists[1], lists[2]);
    return lists;
  }
  // Which build's clusters `rows` are; -1 for none.
  static int BuildOf(const std::optional<std::vector<Row>>& rows,
                     const std::vector<std::vector<Row>>& lists) {
    if (!rows) return -1;
    for (size_t b = 0; b < lists.size(); ++b)
      if (*rows == lists[b]) return static_cast<int>(b);
    return -1;
  }
  // The build of the index under `dir` ("kjv") and of its backup, opened
  // under names of its own.
  std::pair<int, int> BuildsInPlace(Engine& e, const fs::path& dir,
                                    const std::vector<std::vector<Row>>& lists) {
    const fs::path backup = fs::path(folder_.path()) / "backup";
    fs::remove_all(backup);
    fs::create_directories(backup);
    for (const char* ext : kExtensions)
      if (fs::exists(dir / (std::string("kjv") + ext + ".bak")))
        fs::copy_file(dir / (std::string("kjv") + ext + ".bak"), backup / (std::string("kjv") + ext));
    const fs::path out = fs::path(folder_.path()) / "in_place.lst";
    return {BuildOf(e.Clusters(dir / "kjv", out), lists), BuildOf(e.Clusters(backup / "kjv", out), lists)};
  }
  static void Restore(const fs::path& dir, const std::map<std::string, std::string>& files) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // The index folder with builds 0 and 1 made in it in turn (build 1 in
  // place, build 0 its backup) and what it then holds; build 2 chosen, and
  // the changes of names its run makes, counted on a run that leaves the
  // folder as it leaves it.
  struct TwoBuilds {
    fs::path dir;
    std::map<std::string, std::string> older;
    int64_t changes = 0;
  };
  void MakeTwoBuilds(Engine& e, TwoBuilds& out) {
    out.dir = fs::path(folder_.path()) / "index";
    fs::create_directories(out.dir);
    for (int b = 0; b < 2; ++b) {
      Choose(e, b);
      ASSERT_TRUE(e.Index(out.dir / "kjv.tokens"));
    }
    out.older = cv_test::Snapshot(out.dir);
    Choose(e, 2);
    out.changes = cv_test::NameChangesOf([&] { e.Index(out.dir / "kjv.tokens"); });
  }
  // What waits for another process's run of the index: a run of it, paused
  // in its build, and an opening, paused in its move; each holds its byte
  // of the lock there.
  struct Waiter {
    const char* waiter;
    int64_t pause_at;  // the other run's pause: in its build, in its move
    uint32_t byte;     // what the other run holds there
    std::function<bool()> run;
  };
  std::vector<Waiter> Waiters(Engine& e, const TwoBuilds& b) {
    const fs::path dir = b.dir, out = fs::path(folder_.path()) / "c.lst";
    return {
        {"an index run", 1, kRunByte, [&e, dir] { return e.Index(dir / "kjv.tokens"); }},
        {"an opening", b.changes - 1, kNamesByte,
         [&e, dir, out] { return e.Clusters(dir / "kjv", out).has_value(); }},
    };
  }
  static void ExpectNothingLeftBeside(const fs::path& dir) {
    for (const auto& f : fs::directory_iterator(dir))
      EXPECT_FALSE(cv_test::IsLeftoverWithData(f.path().filename().string())) << f.path().filename();
  }

  cv_test::TempFolder folder_{"index_processes_test"};
  std::string settings_;
  std::vector<std::vector<std::string>> builds_;
};

// An index run (of build 2 over build 1 with build 0 as its backup) paused
// just before every third change of a name in it (its build's saves, the
// older files set aside, the new ones moved in, the backup; the set move's
// own tests pause at every one), while another process opens the index for
// clusters: the opening reads build 1 while the run builds, and waits while
// the move is under way and then reads build 2, never moving a file of the
// run; the run answers true and leaves build 2 with build 1 as its backup.
TEST_F(IndexProcessesTest, AnOpeningWhileARunIsPausedReadsOneBuildAndLeavesTheRunsFiles) {
  InHost("ixp_paused", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    TwoBuilds builds;
    ASSERT_NO_FATAL_FAILURE(MakeTwoBuilds(e, builds));
    const auto& [dir, older, changes] = builds;
    ASSERT_EQ(older.size(), 8u);
    const auto newer = cv_test::Snapshot(dir);
    ASSERT_EQ(BuildsInPlace(e, dir, lists), std::make_pair(2, 1));
    int waited = 0, read_while_paused = 0;
    for (int64_t n = 1; n <= changes; n += 3) {
      SCOPED_TRACE("run paused before name change " + std::to_string(n) + " of " + std::to_string(changes));
      Restore(dir, older);
      PausedProcess run(n, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; });
      ASSERT_TRUE(run.Paused());
      WatchedProcess opening([&] {
        return 10 + BuildOf(e.Clusters(dir / "kjv", fs::path(folder_.path()) / "opened.lst"), lists);
      });
      // The opening reads while the run stands still, or waits for it.
      const bool waits = opening.Waits();
      run.Resume();
      EXPECT_EQ(run.Wait(), 0) << "the run answered false";
      const int read = opening.Wait() - 10;
      // What it read: the older index, or, when it waited for the move
      // under way, the new one.
      EXPECT_EQ(read, waits ? 2 : 1);
      waited += waits;
      read_while_paused += !waits;
      // The index and its backup as a run left them undisturbed (but for
      // the time the statistics were made).
      const auto now = cv_test::Snapshot(dir);
      EXPECT_EQ(now.size(), newer.size());
      for (const auto& [name, bytes] : newer)
        EXPECT_TRUE(now.count(name) && SameButForTheTime(now.at(name), bytes)) << name;
      if (HasFailure()) break;
    }
    // Some pauses fell in the build, where the opening read the older
    // index, and some in the move, where it waited.
    EXPECT_GT(read_while_paused, 0);
    EXPECT_GT(waited, 0);
    e.lib.Close();
  });
}

// For a few seconds two processes index the same name again and again (one
// build 0 and 1 in turn, the other build 2) while a third opens it for
// clusters: every run answers true, both get their turns, every opening
// reads one whole build, and the index and its backup end as the last two
// runs left them.
TEST_F(IndexProcessesTest, RunsAndOpeningsRacingKeepTheIndexWhole) {
  InHost("ixp_race", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    Choose(e, 0);
    ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const fs::path tally = fs::path(folder_.path()) / "tally";
    fs::create_directories(tally);
    // Each process writes what it did to a file of its own: runs (or
    // openings) and failures, the builds it read.
    auto report = [&](const std::string& who, const std::string& what) {
      std::ofstream(tally / who) << what;
      return 0;
    };
    auto runs = [&](const std::string& who, std::vector<int> order) {
      int made = 0, failed = 0;
      std::string last;
      for (size_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const int b = order[i % order.size()];
        Choose(e, b);
        if (e.Index(dir / "kjv.tokens"))
          ++made;
        else
          ++failed;
      }
      return report(who, std::to_string(made) + " " + std::to_string(failed));
    };
    ChildProcess first([&] { return runs("first", {1, 0}); });
    ChildProcess second([&] { return runs("second", {2}); });
    ChildProcess opening([&] {
      std::string read;
      while (std::chrono::steady_clock::now() < until)
        read +=
            std::to_string(BuildOf(e.Clusters(dir / "kjv", fs::path(folder_.path()) / "opened.lst"), lists));
      return report("opening", read);
    });
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(opening.Wait(), 0);
    auto read_tally = [&](const char* who) {
      std::ifstream in(tally / who);
      std::string s;
      std::getline(in, s);
      return s;
    };
    int first_made = 0, first_failed = 0, second_made = 0, second_failed = 0;
    ASSERT_EQ(std::sscanf(read_tally("first").c_str(), "%d %d", &first_made, &first_failed), 2);
    ASSERT_EQ(std::sscanf(read_tally("second").c_str(), "%d %d", &second_made, &second_failed), 2);
    const std::string read = read_tally("opening");
    std::cout << "runs " << first_made << " and " << second_made << ", openings " << read.size() << std::endl;
    EXPECT_EQ(first_failed + second_failed, 0);
    EXPECT_GE(std::min(first_made, second_made), 2);
    EXPECT_LE(std::max(first_made, second_made), 2 * std::min(first_made, second_made) + 1)
        << "no turns taken";
    EXPECT_FALSE(read.empty());
    EXPECT_EQ(read.find('-'), std::string::npos) << read.substr(0, 200);
    const auto [now, backup] = BuildsInPlace(e, dir, lists);
    EXPECT_GE(now, 0);
    EXPECT_GE(backup, 0);
    ExpectNothingLeftBeside(dir);
    e.lib.Close();
  });
}

// The host's yield method of the tests below: what it saw and did.
struct HostYield {
  Engine* e = nullptr;
  // Run the index again from the yield, once, when `byte` of `lock` is held.
  fs::path lock;
  uint32_t byte = 0;
  fs::path index;
  bool ran_again = false;
  int32_t again = 1;
  std::chrono::steady_clock::duration again_took{};
  // Ask to stop at the n-th call (0: never).
  int calls = 0;
  int stop_at = 0;
  std::chrono::steady_clock::time_point stopped;
  // When each call came, by the engine's clock; the first by the wall's.
  std::vector<std::chrono::steady_clock::time_point> called;
  std::chrono::steady_clock::time_point first_called{};
};
HostYield g_host;

void RunAgainFromTheYield(intptr_t) {
  if (g_host.ran_again || !ByteHeld(g_host.lock, g_host.byte)) return;
  g_host.ran_again = true;
  const auto start = std::chrono::steady_clock::now();
  g_host.again = g_host.e->compute_index(platform::FromUtf8(g_host.index.string()).c_str());
  g_host.again_took = std::chrono::steady_clock::now() - start;
}

void StopAtTheNthYield(intptr_t) {
  if (++g_host.calls != g_host.stop_at) return;
  g_host.stopped = std::chrono::steady_clock::now();
  g_host.e->stop();
}

// Notes when each call comes, and asks to stop at the n-th.
void TimeEachYield(intptr_t) {
  if (g_host.called.empty()) g_host.first_called = std::chrono::steady_clock::now();
  g_host.called.push_back(platform::SteadyNow());
  StopAtTheNthYield(0);
}

// A run of the index started from the host's yield while this process holds
// it (its own index run, or an opening for clusters or the moving window)
// answers false at once instead of waiting on its own process for ever; the
// run or opening it came from goes on and answers true.
TEST_F(IndexProcessesTest, ARunOfAnIndexThisProcessHoldsAnswersFalseAtOnce) {
  InHost("ixp_self", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    Choose(e, 0);
    ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    struct Case {
      const char* outer;
      uint32_t byte;  // what the outer holds while it yields
      std::function<bool()> run;
    };
    const Case cases[] = {
        {"an index run", kRunByte, [&] { return e.Index(dir / "kjv.tokens"); }},
        {"clusters", kNamesByte,
         [&] { return e.Clusters(dir / "kjv", fs::path(folder_.path()) / "c.lst").has_value(); }},
        {"the moving window", kNamesByte, [&] { return e.MovingWindow(dir / "kjv.tokens"); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("run again from the yield of ") + c.outer);
      ChildProcess host([&] {
        // Every yield reaches the host, however fast the index is read: the
        // host's call falls while the outer run holds it.
        const cv_test::EveryYieldReachesTheHost every_yield;
        g_host = HostYield{};
        g_host.e = &e;
        g_host.lock = dir / ".kjv.cvlock~";
        g_host.byte = c.byte;
        g_host.index = dir / "kjv.tokens";
        e.set_yield(reinterpret_cast<void*>(&RunAgainFromTheYield), 0);
        Choose(e, 1);
        const bool outer = c.run();
        e.set_yield(nullptr, 0);
        return (g_host.ran_again ? 0 : 1) | (g_host.again == 0 ? 0 : 2) |
               (g_host.again_took < std::chrono::seconds(2) ? 0 : 4) | (outer ? 0 : 8);
      });
      const int code = WaitAtMost(host, std::chrono::seconds(15));
      EXPECT_NE(code, -2) << "the run from the yield waits on its own process";
      if (code == -2) continue;
      EXPECT_EQ(code & 1, 0) << "the host never yielded while the index was held";
      EXPECT_EQ(code & 2, 0) << "the run from the yield answered true";
      EXPECT_EQ(code & 4, 0) << "the run from the yield waited";
      EXPECT_EQ(code & 8, 0) << "the outer run answered false";
    }
    e.lib.Close();
  });
}

// An index run that waits for another process's run of the same index, and
// an opening that waits for another process's move, call the host's yield
// while they wait; a stop asked from it ends the wait, and the export
// answers false with no refusal's line, while the other process's run goes
// on to answer true.
TEST_F(IndexProcessesTest, AWaitForAnotherProcessYieldsToTheHostAndEndsAtAStop) {
  InHost("ixp_wait", [&](Engine& e) {
    TwoBuilds builds;
    ASSERT_NO_FATAL_FAILURE(MakeTwoBuilds(e, builds));
    const auto& [dir, older, changes] = builds;
    for (const Waiter& c : Waiters(e, builds)) {
      SCOPED_TRACE(std::string(c.waiter) + " waiting");
      Restore(dir, older);
      PausedProcess run(c.pause_at, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; });
      ASSERT_TRUE(run.Paused());
      ASSERT_TRUE(ByteHeld(dir / ".kjv.cvlock~", c.byte));
      const fs::path log = fs::path(folder_.path()) / "waiter.log";
      ChildProcess waiter([&] {
        g_host = HostYield{};
        g_host.e = &e;
        g_host.stop_at = 20;
        e.LogInto(log);
        e.set_yield(reinterpret_cast<void*>(&StopAtTheNthYield), 0);
        Choose(e, 1);
        const bool answer = c.run();
        const auto after_stop = std::chrono::steady_clock::now() - g_host.stopped;
        e.set_yield(nullptr, 0);
        return (g_host.calls >= 20 ? 0 : 1) | (answer ? 2 : 0) |
               (after_stop < std::chrono::milliseconds(500) ? 0 : 4);
      });
      const int code = WaitAtMost(waiter, std::chrono::seconds(10));
      EXPECT_NE(code, -2) << "the wait went on without the host";
      run.Resume();
      EXPECT_EQ(run.Wait(), 0);
      if (code == -2) continue;
      EXPECT_EQ(code & 1, 0) << "the host was not called while it waited";
      EXPECT_EQ(code & 2, 0) << "it answered true";
      EXPECT_EQ(code & 4, 0) << "it went on after the stop";
      // A stop is no refusal: no line says the index was refused.
      EXPECT_EQ(TextOf(log).find("refused"), std::string::npos) << TextOf(log);
    }
    e.lib.Close();
  });
}

// The engine's clock for a wait between its tries of a lock: it moves on
// only by the pauses the wait makes (each made in real time too), so that
// the gaps between the host's calls read on it are those the wait's pacing
// gives, whatever the machine's load. It notes when the wait first pauses.
class PauseWatch : public platform::Env {
 public:
  void SleepFor(std::chrono::microseconds span) override {
    if (!paused) first_pause = SteadyNow();
    paused = true;
    Env::SleepFor(span);
    slept = slept.load() + span;  // only the waiting thread pauses
  }
  std::chrono::steady_clock::time_point SteadyNow() override {
    return std::chrono::steady_clock::time_point(slept.load());
  }
  // Saves skip the flush to disk, as in every test program: this object
  // takes that one's place while installed.
  int Sync(int) override { return 0; }
  bool paused = false;
  std::chrono::steady_clock::time_point first_pause;
  std::atomic<std::chrono::microseconds> slept{std::chrono::microseconds(0)};
};

// A wait for another process's lock calls its host as soon as it begins and
// then at the pace of a run's (every 10 ms), however long it waits: its
// pauses are time, not steps of a loop. The gaps are read on a clock that
// moves by the wait's pauses alone; a wait paced by its count of tries
// calls the host only after many of them (over 120 ms of pauses). The first
// call after the export's is bounded on the wall clock, loosely: what the
// export does before it waits counts there, and under the sanitizers on a
// loaded machine it took up to 300 ms.
TEST_F(IndexProcessesTest, AWaitForAnotherProcessCallsTheHostAtOnceAndOftenOnWaiting) {
  constexpr auto kMostBetweenCalls = std::chrono::milliseconds(110);
  constexpr auto kMostToTheFirstCall = std::chrono::milliseconds(1000);
  InHost("ixp_wait_pace", [&](Engine& e) {
    TwoBuilds builds;
    ASSERT_NO_FATAL_FAILURE(MakeTwoBuilds(e, builds));
    const auto& [dir, older, changes] = builds;
    for (const Waiter& c : Waiters(e, builds)) {
      SCOPED_TRACE(std::string(c.waiter) + " waiting");
      Restore(dir, older);
      PausedProcess run(c.pause_at, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; });
      ASSERT_TRUE(run.Paused());
      ASSERT_TRUE(ByteHeld(dir / ".kjv.cvlock~", c.byte));
      ChildProcess waiter([&] {
        g_host = HostYield{};
        g_host.e = &e;
        g_host.stop_at = 30;
        g_host.called.reserve(64);
        e.set_yield(reinterpret_cast<void*>(&TimeEachYield), 0);
        Choose(e, 1);
        PauseWatch watch;
        const platform::InstalledEnv installed(watch);
        // The calls the choice of texts made are not the export's.
        g_host.called.clear();
        const auto called = std::chrono::steady_clock::now();
        const bool answer = c.run();
        e.set_yield(nullptr, 0);
        // From the export's call to the host's first call; from the wait's
        // first pause to the first call after it, then between calls.
        const bool first_late = g_host.called.empty() || g_host.first_called - called > kMostToTheFirstCall;
        std::vector<std::chrono::steady_clock::duration> gaps;
        auto last = watch.first_pause;
        for (const auto at : g_host.called)
          if (at >= watch.first_pause) {
            gaps.push_back(at - last);
            last = at;
          }
        const bool later_late =
            !watch.paused || gaps.size() < 10 ||
            std::any_of(gaps.begin(), gaps.end(), [&](auto g) { return g > kMostBetweenCalls; });
        if (first_late || later_late) {
          std::string shown;
          for (const auto g : gaps)
            shown += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(g).count()) + " ";
          std::fprintf(stderr, "%s: gaps from the first pause (ms): %s\n", c.waiter, shown.c_str());
        }
        return (g_host.calls >= 30 ? 0 : 1) | (answer ? 2 : 0) | (first_late ? 4 : 0) | (later_late ? 8 : 0);
      });
      const int code = WaitAtMost(waiter, std::chrono::seconds(10));
      EXPECT_NE(code, -2) << "the wait went on without the host";
      run.Resume();
      EXPECT_EQ(run.Wait(), 0);
      if (code == -2) continue;
      EXPECT_EQ(code & 1, 0) << "the host was not called while it waited";
      EXPECT_EQ(code & 2, 0) << "it answered true";
      EXPECT_EQ(code & 4, 0) << "the first call of the host came late";
      EXPECT_EQ(code & 8, 0) << "a call of the host came late while it waited";
    }
    e.lib.Close();
  });
}

// The lock file removed while a run builds (a clean-up of hidden files):
// another run of the index makes a new lock file, builds and moves its
// index in, leaving the first run's files alone (that run lives); the first
// goes on to move its build in after it, with the second's as its backup,
// so the index and its backup stay whole builds.
TEST_F(IndexProcessesTest, ALockFileRemovedDuringARunLetsNoTwoBuildsMix) {
  InHost("ixp_removed", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    Choose(e, 0);
    ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    Choose(e, 1);
    // The first run paused at its first step with the run held: the first
    // text it reads, before any save (whose temporary file another save of
    // the same name would wait for).
    std::optional<PausedProcess> first;
    for (int64_t n = 1; n < 100; ++n) {
      first.emplace(
          n, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; }, cv_test::Steps::kNameChangesAndReads);
      ASSERT_TRUE(first->Paused());
      if (ByteHeld(dir / ".kjv.cvlock~", kRunByte)) break;
      first.reset();
    }
    ASSERT_TRUE(first);
    fs::remove(dir / ".kjv.cvlock~");
    Choose(e, 2);
    EXPECT_TRUE(e.Index(dir / "kjv.tokens"));
    EXPECT_EQ(BuildsInPlace(e, dir, lists), std::make_pair(2, 0));
    first->Resume();
    EXPECT_EQ(first->Wait(), 0) << "a live run's files were taken away";
    EXPECT_EQ(BuildsInPlace(e, dir, lists), std::make_pair(1, 2));
    ExpectNothingLeftBeside(dir);
    e.lib.Close();
  });
}

// What a process of the test below answers: 0 true, 1 false; an opening
// 10 + the build it read, 8 when it refused, 9 for rows of no one build.
int Answer(bool ok) { return ok ? 0 : 1; }
int OpeningAnswer(const std::optional<std::vector<Row>>& rows, const std::vector<std::vector<Row>>& lists) {
  if (!rows) return 8;
  const int b = [&] {
    for (size_t i = 0; i < lists.size(); ++i)
      if (*rows == lists[i]) return static_cast<int>(i);
    return -1;
  }();
  return b < 0 ? 9 : 10 + b;
}

// The lock file removed (a clean-up of hidden files) while a run of build 2
// over build 1 (or over no index) stands just before each change of a name
// in its build and in its move; meanwhile a second run (of build 0) and an
// opening come, the run first or the opening (in the move only), and then
// the first run goes on (at once where one of them waits for its move under
// way, which it never finishes as a killed run's). Every opening reads one whole build (or refuses),
// a run that answers true has its build in place or, once a later run moved
// in, as the backup, the index in place is one whole build, and nothing
// hidden is left beside it.
struct LockFileRemovedCase {
  bool run_first;      // the second run before the opening
  bool earlier_index;  // build 1 in place before the runs, or no index
};

class LockFileRemovedTest : public IndexProcessesTest,
                            public ::testing::WithParamInterface<LockFileRemovedCase> {};

TEST_P(LockFileRemovedTest, AtAnyStepOfARunTheIndexStaysWhole) {
  const auto [run_first, earlier_index] = GetParam();
  InHost("ixp_removed_each", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    if (earlier_index) {
      Choose(e, 1);
      ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    }
    const auto older = cv_test::Snapshot(dir);
    Choose(e, 2);
    const int64_t changes = cv_test::NameChangesOf([&] { e.Index(dir / "kjv.tokens"); });
    const fs::path lock = dir / ".kjv.cvlock~";
    int in_move = 0;
    for (int64_t n = 1; n <= changes; ++n) {
      {
        SCOPED_TRACE("run paused before name change " + std::to_string(n) + " of " + std::to_string(changes) +
                     (run_first ? ", the second run first" : ", the opening first"));
        Restore(dir, older);
        Choose(e, 2);
        PausedProcess first(n, [&] { return Answer(e.Index(dir / "kjv.tokens")); });
        ASSERT_TRUE(first.Paused());
        const bool moving = ByteHeld(lock, kNamesByte);
        in_move += moving;
        // In the build there is no move to finish: an opening first reads
        // the older index as it would after the run.
        if (!moving && !run_first && earlier_index) continue;
        ASSERT_TRUE(fs::remove(lock));
        // The first run lives: one that waits for its move under way (its
        // run file held) has the first go on meanwhile.
        bool gone_on = false;
        auto go_on = [&] {
          if (!gone_on) first.Resume();
          gone_on = true;
        };
        auto second = [&] {
          WatchedProcess run([&] {
            Choose(e, 0);
            return Answer(e.Index(dir / "kjv.tokens"));
          });
          if (run.Waits()) go_on();
          return WaitAtMost(run, std::chrono::seconds(20));
        };
        auto opening = [&] {
          WatchedProcess open([&] {
            return OpeningAnswer(e.Clusters(dir / "kjv", fs::path(folder_.path()) / "o.lst"), lists);
          });
          if (open.Waits()) go_on();
          return WaitAtMost(open, std::chrono::seconds(20));
        };
        int second_answer = -1, opened = -1;
        if (run_first) {
          second_answer = second();
          opened = opening();
        } else {
          opened = opening();
          second_answer = second();
        }
        go_on();
        const int first_answer = first.Wait();
        EXPECT_TRUE(second_answer == 0 || second_answer == 1) << second_answer;
        EXPECT_TRUE(opened == 8 || (opened >= 10 && opened <= 12)) << "the opening read " << opened;
        // Nothing hidden is left: a run that lost its lock takes away
        // what it made, and the others finish or clear what they find.
        ExpectNothingLeftBeside(dir);
        const int now = BuildOf(e.Clusters(dir / "kjv", fs::path(folder_.path()) / "now.lst"), lists);
        EXPECT_TRUE(now >= 0 || (!earlier_index && first_answer != 0 && second_answer != 0))
            << "the index in place is not one whole build";
        // A run that answered true: its build in place, or the backup of
        // the one that moved in after it.
        auto in_place_or_backup = [&](int build) {
          return now == build || BuildsInPlace(e, dir, lists).second == build;
        };
        if (first_answer == 0) {
          EXPECT_TRUE(now == 2 || (second_answer == 0 && in_place_or_backup(2))) << now;
        }
        if (second_answer == 0) {
          EXPECT_TRUE(now == 0 || (first_answer == 0 && in_place_or_backup(0))) << now;
        }
        if (first_answer != 0 && second_answer != 0) {
          EXPECT_EQ(now, earlier_index ? 1 : -1);
        }
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(in_move, 0) << "no pause fell in the move";
    e.lib.Close();
  });
}

INSTANTIATE_TEST_SUITE_P(SecondRunOrOpeningFirst, LockFileRemovedTest,
                         ::testing::Values(LockFileRemovedCase{true, true}, LockFileRemovedCase{false, true},
                                           LockFileRemovedCase{true, false}));

// A token file whose records, read back as the run makes its links, hold a
// type number beyond the run's types (its file changed from outside while
// the run built): the run answers false at once, without making a table
// for that number.
TEST_F(IndexProcessesTest, ADamagedTokenFileFailsTheRunAtOnce) {
  InHost("ixp_damaged", [&](Engine& e) {
    // More tokens than a run holds in memory (32,768) in the first text, so
    // that its records are on the disk when the second text is opened.
    std::string text;
    for (int w = 0; w < 40000; ++w)
      text += std::string{'W', static_cast<char>('a' + w % 100 / 10), static_cast<char>('a' + w % 10)} +
              (w % 10 == 9 ? ".\n" : " ");
    const std::vector<std::string> texts = {folder_.Write("big/t0.txt", text),
                                            folder_.Write("big/t1.txt", "one two three\n")};
    auto choose = [&] {
      e.free_files();
      for (const std::string& t : texts) ASSERT_EQ(e.add_file(platform::FromUtf8(t).c_str()), -1);
    };
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    auto built_tokens = [&]() -> std::optional<fs::path> {
      for (const auto& f : fs::directory_iterator(dir)) {
        cv_test::TLeftover left;
        if (cv_test::IsLeftover(f.path().filename().string(), &left) && left.tag == cv::THiddenTag::kNew &&
            left.name == "kjv.tokens")
          return f.path();
      }
      return std::nullopt;
    };
    // Token 1,000: of a type met before and after it.
    constexpr int64_t kDamaged = 1000;
    constexpr int64_t kRecordAfter = 61 + 16 * (kDamaged + 1);
    const fs::path log = fs::path(folder_.path()) / "engine.log";
    // A number far beyond the run's types, and the first beyond them: the
    // run's type count (a hundred words and "one", "two", "three").
    for (const uint32_t damaged_type : {0x0FFFFFFFu, 103u}) {
      SCOPED_TRACE("type number " + std::to_string(damaged_type));
      for (const auto& f : fs::directory_iterator(dir)) fs::remove_all(f.path());
      ASSERT_NO_FATAL_FAILURE(e.LogInto(log));
      choose();
      const cv_test::Steps steps = cv_test::Steps::kNameChangesAndReads;
      std::optional<PausedProcess> run;
      for (int64_t n = 1; n < 200; ++n) {
        // The run's answer, and whether it took more than 256 MB more.
        run.emplace(
            n,
            [&] {
              rusage before{};
              getrusage(RUSAGE_SELF, &before);
              const bool ok = e.Index(dir / "kjv.tokens");
              rusage after{};
              getrusage(RUSAGE_SELF, &after);
              return Answer(ok) | (after.ru_maxrss - before.ru_maxrss > 256 * 1024 ? 2 : 0);
            },
            steps);
        ASSERT_TRUE(run->Paused()) << "the run ended before its records were on the disk";
        const auto tokens = built_tokens();
        if (tokens && fs::file_size(*tokens) >= static_cast<uintmax_t>(kRecordAfter)) break;
        run.reset();
      }
      ASSERT_TRUE(run);
      const auto tokens = built_tokens();
      ASSERT_TRUE(tokens);
      {
        std::fstream f(*tokens, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(61 + 16 * kDamaged);
        f.write(reinterpret_cast<const char*>(&damaged_type), sizeof damaged_type);
        ASSERT_TRUE(f.good());
      }
      run->Resume();
      const int answer = run->Wait();
      ASSERT_GE(answer, 0) << "the run crashed";
      EXPECT_EQ(answer & 1, 1) << "the run answered true";
      EXPECT_EQ(answer & 2, 0) << "the run took memory for the type number";
      EXPECT_NE(TextOf(log).find("holds a type number beyond the types this run made"), std::string::npos)
          << TextOf(log);
      EXPECT_FALSE(fs::exists(dir / "kjv.tokens"));
      ExpectNothingLeftBeside(dir);
      run.reset();
    }
    e.lib.Close();
  });
}

// A symbolic link in place of the lock file is not followed: the run
// answers false, and nothing is made where the link points or beside it.
TEST_F(IndexProcessesTest, ALinkInPlaceOfTheLockFileIsRefused) {
  InHost("ixp_link", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    const fs::path target = fs::path(folder_.path()) / "elsewhere";
    fs::create_symlink(target, dir / ".kjv.cvlock~");
    Choose(e, 0);
    EXPECT_FALSE(e.Index(dir / "kjv.tokens"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "made through the link";
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(dir)) names.push_back(f.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{".kjv.cvlock~"});
    e.lib.Close();
  });
}

// Clusters and the moving window of a name that is not an index (a plain
// text, a missing file, a folder) answer false and make nothing beside it,
// no lock file either.
TEST_F(IndexProcessesTest, ANameThatIsNotAnIndexGetsNoLockFile) {
  InHost("ixp_notindex", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "names";
    fs::create_directories(dir / "folder.tokens");
    std::ofstream(dir / "notes.txt") << "plain words, not an index\n";
    std::ofstream(dir / "plain.tokens") << "plain words, not an index\n";
    auto listing = [&] {
      std::vector<std::string> names;
      for (const auto& f : fs::recursive_directory_iterator(dir)) names.push_back(f.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto before = listing();
    for (const char* name : {"notes.txt", "plain.tokens", "none.tokens", "folder.tokens"}) {
      SCOPED_TRACE(name);
      const fs::path out = fs::path(folder_.path()) / "c.lst";
      EXPECT_EQ(e.compute_clusters(2, platform::FromUtf8((dir / name).string()).c_str(),
                                   platform::FromUtf8(out.string()).c_str()),
                0);
      EXPECT_FALSE(fs::exists(out));
      EXPECT_FALSE(e.MovingWindow(dir / name));
      EXPECT_EQ(listing(), before);
    }
    e.lib.Close();
  });
}

// A run paused at steps of its move, the names held, while an opening
// comes: the opening waits for the move, whatever step it stands at (the
// first, before any older file is set aside, included), and then reads the
// new build.
TEST_F(IndexProcessesTest, AnOpeningWaitsThroughEveryStepOfAMove) {
  InHost("ixp_move", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    TwoBuilds builds;
    ASSERT_NO_FATAL_FAILURE(MakeTwoBuilds(e, builds));
    const auto& [dir, older, changes] = builds;
    // The move's changes of names, the last twelve of the run (four older
    // files set aside, four new ones moved in, four backups made): its
    // first and its last, and the last change before it.
    for (const int64_t before_end : {11, 0, 12}) {
      const int64_t n = changes - before_end;
      SCOPED_TRACE("run paused before name change " + std::to_string(n) + " of " + std::to_string(changes));
      Restore(dir, older);
      PausedProcess run(n, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; });
      ASSERT_TRUE(run.Paused());
      const bool in_move = ByteHeld(dir / ".kjv.cvlock~", kNamesByte);
      ASSERT_EQ(in_move, before_end < 12) << "the move's changes are not the last twelve";
      if (!in_move) break;
      WatchedProcess opening([&] {
        return 10 + BuildOf(e.Clusters(dir / "kjv", fs::path(folder_.path()) / "opened.lst"), lists);
      });
      EXPECT_TRUE(opening.Waits()) << "an opening went on during a move";
      run.Resume();
      EXPECT_EQ(run.Wait(), 0);
      EXPECT_EQ(opening.Wait(), 12);
      if (HasFailure()) break;
    }
    e.lib.Close();
  });
}

// An opening (clusters) paused at each of its steps (each file it opens to
// read, each change of a name as it saves its list) while a second opening
// and a run of a new build come: while the paused opening holds the index's
// names, a second opening reads beside it without waiting (at its first
// such step) and the run waits for it; the paused opening reads one whole build, the one in place
// when it held the names. Some pauses fall while it holds them.
TEST_F(IndexProcessesTest, AnOpeningPausedAtEachStepHoldsTheIndexWhileItReads) {
  InHost("ixp_opening", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    for (int b = 0; b < 2; ++b) {
      Choose(e, b);
      ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    }
    const auto older = cv_test::Snapshot(dir);
    auto opening = [&](const char* out) {
      return 10 + BuildOf(e.Clusters(dir / "kjv", fs::path(folder_.path()) / out), lists);
    };
    const cv_test::Steps steps = cv_test::Steps::kNameChangesAndReads;
    const int64_t count = cv_test::NameChangesOf([&] { opening("count.lst"); }, steps);
    int held_at = 0;
    for (int64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE("opening paused before step " + std::to_string(n) + " of " + std::to_string(count));
      Restore(dir, older);
      PausedProcess first(
          n, [&] { return opening("first.lst"); }, steps);
      ASSERT_TRUE(first.Paused());
      const bool holds = ByteHeld(dir / ".kjv.cvlock~", kNamesByte);
      // Before it holds the names (its settings, the check that the name is
      // an index's) nothing is shared yet: on to its first hold.
      if (!holds && held_at == 0) continue;
      held_at += holds;
      if (held_at == 1) {
        WatchedProcess second([&] { return opening("second.lst"); });
        EXPECT_FALSE(second.Waits()) << "a second opening waited for the first";
        EXPECT_EQ(second.Wait(), 11);
      }
      WatchedProcess run([&] {
        Choose(e, 2);
        return e.Index(dir / "kjv.tokens") ? 0 : 1;
      });
      const bool waits = run.Waits();
      EXPECT_EQ(waits, holds) << (holds ? "a run went on while an opening read"
                                        : "a run waited for an opening that held nothing");
      first.Resume();
      const int read = first.Wait() - 10;
      // A run that waited has shown what it should: it is killed (its
      // build left hidden goes with the next restore); one that did not
      // wait ends as a run does.
      if (!waits) {
        EXPECT_EQ(run.Wait(), 0);
      }
      EXPECT_TRUE(read == 1 || (!holds && read == 2)) << "read build " << read;
      // The first step after its hold has been checked: the rest save its list.
      if (HasFailure() || !holds) break;
    }
    EXPECT_GT(held_at, 0) << "no pause fell while the opening held the index";
    e.lib.Close();
  });
}

// A saver of an opened index (the moving window opens it, then the index is
// saved again under its own name) paused at each of its steps (each file it
// opens to read, each change of a name) while a run of a new build comes:
// while it holds the names (shared as it reads, alone as it saves) the run
// waits for it; its save rewrites the index only while that is the one it
// opened (answering false once the run has moved a new build in); at the
// end the index is the run's build whole and its backup the older one. Some
// pauses fall while the saver holds the names alone.
TEST_F(IndexProcessesTest, ASaverPausedAtEachStepHoldsTheIndexAloneWhileItSaves) {
  InHost("ixp_saver", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    for (int b = 0; b < 2; ++b) {
      Choose(e, b);
      ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    }
    const auto older = cv_test::Snapshot(dir);
    // 0 saved, 1 not opened, 2 not saved.
    auto saver = [&] {
      if (!e.MovingWindow(dir / "kjv.tokens")) return 1;
      return e.SaveIndexAgain(dir / "kjv.tokens") ? 0 : 2;
    };
    ASSERT_EQ(saver(), 0) << "an opened index is not saved again";
    const cv_test::Steps steps = cv_test::Steps::kNameChangesAndReads;
    Restore(dir, older);
    const int64_t count = cv_test::NameChangesOf([&] { saver(); }, steps);
    int held_alone = 0;
    bool any_held = false;
    for (int64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE("saver paused before step " + std::to_string(n) + " of " + std::to_string(count));
      Restore(dir, older);
      PausedProcess paused(n, saver, steps);
      ASSERT_TRUE(paused.Paused());
      const bool holds = ByteHeld(dir / ".kjv.cvlock~", kNamesByte);
      const bool alone = ByteHeldAlone(dir / ".kjv.cvlock~", kNamesByte);
      // Before its first hold it has read nothing of the index: on to it.
      if (!holds && !any_held) continue;
      any_held = true;
      held_alone += alone;
      WatchedProcess run([&] {
        Choose(e, 2);
        return e.Index(dir / "kjv.tokens") ? 0 : 1;
      });
      EXPECT_EQ(run.Waits(), holds) << (holds ? "a run went on while a saver held the index"
                                              : "a run waited for a saver that held nothing");
      paused.Resume();
      const int saved = paused.Wait();
      EXPECT_EQ(run.Wait(), 0);
      // Saving alone, it saves before the run moves; otherwise it saves
      // before the move or finds another index under the name, whichever
      // comes first.
      if (alone)
        EXPECT_EQ(saved, 0);
      else
        EXPECT_TRUE(saved == 0 || saved == 2) << saved;
      EXPECT_EQ(BuildsInPlace(e, dir, lists), std::make_pair(2, 1));
      if (HasFailure()) break;
    }
    EXPECT_GT(held_alone, 0) << "no pause fell while the saver held the index alone";
    e.lib.Close();
  });
}

// A saver of an opened index (the moving window opens it, then the index is
// saved again under its own name) that comes after a run of another process
// was killed in its move, at each step of it: the save first finishes that
// move, as the next run or opening would (the run's process is gone), and
// so finds the index it opened replaced and answers false, leaving the run's
// build whole with the opened one as its backup and nothing hidden beside
// them. Only a run killed before it set any older file aside moved nothing:
// the save then rewrites the index it opened.
TEST_F(IndexProcessesTest, ASaveFinishesTheMoveOfAKilledRunFirst) {
  InHost("ixp_save_finish", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    TwoBuilds builds;
    ASSERT_NO_FATAL_FAILURE(MakeTwoBuilds(e, builds));
    const auto& [dir, older, changes] = builds;
    // The move's twelve changes of names: four older files set aside, four
    // new ones moved in, four backups made.
    for (int64_t n = changes - 11; n <= changes; ++n) {
      SCOPED_TRACE("run killed before name change " + std::to_string(n) + " of " + std::to_string(changes));
      Restore(dir, older);
      ASSERT_TRUE(e.MovingWindow(dir / "kjv.tokens"));
      {
        PausedProcess run(n, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; });
        ASSERT_TRUE(run.Paused());
        ASSERT_TRUE(ByteHeld(dir / ".kjv.cvlock~", kNamesByte))
            << "the move's changes are not the last twelve";
      }  // killed
      const bool moved_some = n > changes - 11;
      EXPECT_EQ(e.SaveIndexAgain(dir / "kjv.tokens"), !moved_some);
      if (moved_some) {
        ExpectNothingLeftBeside(dir);
        EXPECT_EQ(BuildsInPlace(e, dir, lists), std::make_pair(2, 1));
      } else {
        EXPECT_EQ(BuildsInPlace(e, dir, lists), std::make_pair(1, 0));
      }
      if (HasFailure()) break;
    }
    e.lib.Close();
  });
}

// A run held at each step of its move up to its first change of a name
// (the reads of its one-build check and of the names' files, the first
// link) while its built files are taken away (all four, or the types file
// alone) or its folder is moved away, and a run whose types file's ".bak"
// name is a folder: each answers false with a line naming the export and
// why, and the index and its backup are as they were (in the folder moved
// away, once it is back); the next run clears what it left and moves its
// own build in over it.
TEST_F(IndexProcessesTest, ARunWhoseBuildOrFolderIsTakenAwayAnswersFalseWithItsLine) {
  InHost("ixp_taken", [&](Engine& e) {
    const auto lists = ClustersOfEachBuild(e);
    TwoBuilds builds;
    ASSERT_NO_FATAL_FAILURE(MakeTwoBuilds(e, builds));
    const auto& [dir, older, changes] = builds;
    const fs::path log = fs::path(folder_.path()) / "engine.log";
    const fs::path away = fs::path(folder_.path()) / "away";
    auto remove_built = [&](const std::string& ext) {
      for (const auto& f : fs::directory_iterator(dir)) {
        const std::string n = f.path().filename().string();
        if ((n.starts_with(".kjv.cvnew~") || n.starts_with("..kjv.cvnew~")) && n.ends_with(ext))
          fs::remove(f.path());
      }
    };
    // What a user sees of a folder: all but hidden names.
    auto seen = [](const fs::path& d) {
      auto files = cv_test::Snapshot(d);
      std::erase_if(files,
                    [](const auto& f) { return cv_test::IsLeftover(fs::path(f.first).filename().string()); });
      return files;
    };
    struct Case {
      const char* what;
      std::function<void()> act;
      bool paused;
    };
    const Case cases[] = {
        {"every built file removed", [&] { remove_built(""); }, true},
        {"the built types file removed", [&] { remove_built(".types"); }, true},
        {"the folder moved away", [&] { fs::rename(dir, away); }, true},
        {"a folder at kjv.types.bak",
         [&] {
           fs::remove(dir / "kjv.types.bak");
           fs::create_directory(dir / "kjv.types.bak");
         },
         false},
    };
    // The steps of a run with the names held, up to its first change of a
    // name there.
    std::vector<int64_t> at;
    for (int64_t n = 1; n < 400; ++n) {
      Restore(dir, older);
      Choose(e, 2);
      PausedProcess run(
          n, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; }, cv_test::Steps::kNameChangesAndReads);
      ASSERT_TRUE(run.Paused());
      if (!ByteHeld(dir / ".kjv.cvlock~", kNamesByte)) continue;
      at.push_back(n);
      bool aside = false;
      for (const auto& f : fs::directory_iterator(dir)) {
        cv_test::TLeftover left;
        aside |= cv_test::IsLeftover(f.path().filename().string(), &left) && left.tag == cv::THiddenTag::kOld;
      }
      // The first link makes no older file aside yet; the step after it does.
      if (aside) {
        at.pop_back();
        break;
      }
    }
    ASSERT_GE(at.size(), 3u) << "the check reads no file";
    int cells = 0;
    for (const Case& c : cases) {
      for (const int64_t n : c.paused ? at : std::vector<int64_t>{0}) {
        SCOPED_TRACE(std::string(c.what) + (n ? ", held before step " + std::to_string(n) : ""));
        ++cells;
        Restore(dir, older);
        ASSERT_NO_FATAL_FAILURE(e.LogInto(log));
        Choose(e, 2);
        int answer = -1;
        auto before = seen(dir);
        if (n) {
          PausedProcess run(
              n, [&] { return e.Index(dir / "kjv.tokens") ? 0 : 1; }, cv_test::Steps::kNameChangesAndReads);
          ASSERT_TRUE(run.Paused());
          c.act();
          run.Resume();
          answer = run.Wait();
          if (fs::exists(away)) fs::rename(away, dir);
        } else {
          c.act();
          before = seen(dir);
          answer = e.Index(dir / "kjv.tokens") ? 0 : 1;
        }
        EXPECT_EQ(answer, 1) << "the run answered true";
        const std::string logged = TextOf(log);
        EXPECT_NE(logged.find("ComputeWordListIndex refused index file"), std::string::npos) << logged;
        EXPECT_NE(logged.find("not moved into place"), std::string::npos) << logged;
        EXPECT_EQ(cv_test::Differences(before, seen(dir)), "") << "the index or its backup changed";
        for (const auto& f : fs::directory_iterator(dir)) {
          cv_test::TLeftover left;
          EXPECT_FALSE(cv_test::IsLeftover(f.path().filename().string(), &left) &&
                       left.tag == cv::THiddenTag::kOld)
              << "an older file outlived its run: " << f.path().filename();
        }
        // The next run clears what this one left.
        if (fs::is_directory(dir / "kjv.types.bak")) fs::remove(dir / "kjv.types.bak");
        Choose(e, 0);
        EXPECT_TRUE(e.Index(dir / "kjv.tokens"));
        ExpectNothingLeftBeside(dir);
        EXPECT_EQ(BuildsInPlace(e, dir, lists).first, 0);
        if (HasFailure()) return;
      }
    }
    std::printf("%d runs held or refused\n", cells);
    e.lib.Close();
  });
}

// A stop asked after a run's build and before its move (the k-th call of the
// host once its four files are built: as the holder is freed, during the
// check of its build): the run answers false and moves nothing, the index
// and its backup as they were, nothing left beside them. The calls come from
// every yield, counted first on a run that is not stopped.
int g_stop_after_built = 0;
int g_calls_after_built = 0;
fs::path g_built_in;
void StopOnceBuilt(intptr_t) {
  // The folder is listed again only when it changed (many calls come).
  static timespec listed_at{};
  static int built = 0;
  struct stat st {};
  if (::stat(g_built_in.c_str(), &st) == 0 &&
      (st.st_mtim.tv_sec != listed_at.tv_sec || st.st_mtim.tv_nsec != listed_at.tv_nsec)) {
    listed_at = st.st_mtim;
    built = 0;
    for (const auto& f : fs::directory_iterator(g_built_in)) {
      cv_test::TLeftover left;
      built += cv_test::IsLeftover(f.path().filename().string(), &left) && left.tag == cv::THiddenTag::kNew;
    }
  }
  if (built < 4) return;
  if (++g_calls_after_built == g_stop_after_built) g_host.e->stop();
}

TEST_F(IndexProcessesTest, AStopAskedBetweenTheBuildAndTheMoveMovesNothing) {
  // Words enough that the checks of the build yield (a few thousand types).
  std::string text;
  for (int w = 0; w < 3000; ++w)
    text += std::string{'Q', static_cast<char>('a' + w / 676), static_cast<char>('a' + w / 26 % 26),
                        static_cast<char>('a' + w % 26)} +
            (w % 10 == 9 ? ".\n" : " ");
  const std::string many = folder_.Write("many/t.txt", text);
  InHost("ixp_stop_move", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    for (int b = 0; b < 2; ++b) {
      Choose(e, b);
      ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    }
    const auto older = cv_test::Snapshot(dir);
    g_host = HostYield{};
    g_host.e = &e;
    g_built_in = dir;
    auto run = [&](int stop_at) {
      Restore(dir, older);
      e.free_files();
      EXPECT_EQ(e.add_file(platform::FromUtf8(many).c_str()), -1);
      g_stop_after_built = stop_at;
      g_calls_after_built = 0;
      const cv_test::EveryYieldReachesTheHost every_yield;
      e.set_yield(reinterpret_cast<void*>(&StopOnceBuilt), 0);
      const bool ok = e.Index(dir / "kjv.tokens");
      e.set_yield(nullptr, 0);
      return ok;
    };
    ASSERT_TRUE(run(0));
    const int calls = g_calls_after_built;
    ASSERT_GT(calls, 0) << "the host is not called between the build and the move";
    std::fprintf(stderr, "%d calls of the host between the build and the move\n", calls);
    for (int k = 1; k <= calls; k = k < calls ? std::min(calls, k + std::max(1, k / 2)) : calls + 1) {
      SCOPED_TRACE("stopped at call " + std::to_string(k) + " of " + std::to_string(calls) +
                   " after the build");
      EXPECT_FALSE(run(k));
      EXPECT_EQ(cv_test::Differences(older, cv_test::Snapshot(dir)), "");
      ExpectNothingLeftBeside(dir);
      if (HasFailure()) break;
    }
    e.lib.Close();
  });
}

}  // namespace
