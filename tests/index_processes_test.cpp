// One word-list index worked on by several processes at once, through the
// engine's exports as hosts make them, each process of its own: index runs
// and openers (clusters). A run paused just before each change of a name in
// it while another process opens the index, and runs and openers racing
// freely: every opening reads one build, every run answers true, and the
// index and its backup are whole builds at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "include/cv_host_records.h"
#include "platform/utf.h"
#include "tests/support/file_failures.h"
#include "tests/support/leftovers.h"
#include "tests/support/library_host.h"
#include "tests/support/paused_process.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using cv_test::ChildProcess;
using cv_test::InChild;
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
  InChild([&] {
    const cv_test::PrivateSharedMemory block("ixp_paused");
    Engine e;
    StartHost(e);
    const auto lists = ClustersOfEachBuild(e);
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    for (int b = 0; b < 2; ++b) {
      Choose(e, b);
      ASSERT_TRUE(e.Index(dir / "kjv.tokens"));
    }
    const auto older = cv_test::Snapshot(dir);
    ASSERT_EQ(older.size(), 8u);
    Choose(e, 2);
    const int64_t changes = cv_test::NameChangesOf([&] { e.Index(dir / "kjv.tokens"); });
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
  InChild([&] {
    const cv_test::PrivateSharedMemory block("ixp_race");
    Engine e;
    StartHost(e);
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

}  // namespace
