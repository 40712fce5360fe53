// The engine library as a host drives it: loaded with dlopen, called through
// its exports, unloaded with dlclose. Each scenario runs in a child process of
// its own, so that start-up and shutdown run afresh on a block of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "include/cv_general_api.h"
#include "platform/message_sink.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/child_host.h"
#include "tests/support/lock_bytes.h"
#include "tests/support/rerun.h"
#include "tests/support/test_env.h"
#include "tests/support/yield_clock.h"

namespace {

namespace fs = std::filesystem;

const char* const kExports[] = {
    "FreeupEverything",
    "GetKeyWordlistCount",
    "GetKeyWordDetails",
    "SaveKeyWordList",
    "ComputeKeyWords",
    "FreeUpKeywords",
    "GetSavedKeyWordlistFilename",
    "GetReferenceCorpusFilename",
    "SaveWordList",
    "ComputeWordListClusters",
    "ComputeWordListIndex",
    "ComputeAndSaveIndexMovingWindow",
    "ComputeWordList",
    "GetWordListDetails",
    "GetWordlistCount",
    "GetSavedWordlistIndexMovingWindowFilename",
    "GetSavedWordlistIndexFilename",
    "GetSavedWordlistFilename",
    "FreeUpWordlist",
    "ComputeAndSaveCollocatesForWholeWordList",
    "GetSavedConcordanceFilename",
    "SaveConcordance",
    "ConcordanceLine",
    "ComputeConcordanceHits",
    "ComputeConcordance",
    "ComputeConcordances",
    "SetConcordanceCount",
    "GetCollocateCount",
    "GetCollocateDetails",
    "GetConcordanceCount",
    "LoadSearchWordsFromFile",
    "SetupSearchWords",
    "ClearSearchWords",
    "AddASearchWord",
    "FreeUpConc",
    "GetFilesToProcessCount",
    "GetAFileToProcess",
    "AddAllFiles",
    "AddAFileToProcess",
    "FreeFilesToProcess",
    "StopProcessing",
    "SetProgressShowProc",
    "SetProgressBarPositionProc",
    "SetCurrentTool",
    "SetProcessMessages",
    "ReadSettingsAndSetupWindowMessaging",
};

using cv_test::InChild;
using cv_test::LibPath;
using cv_test::Library;

class EngineLibraryTest : public ::testing::Test {
 protected:
  const cv_test::TempFolder folder_{"engine_library_test"};
  const fs::path root_ = folder_.path();
};

static_assert(std::size(kExports) == kCVGeneralApiExportCount, "a name for every export of the header");

TEST_F(EngineLibraryTest, ExportsExactlyItsNames) {
  cv_test::InChildHost("cvengine_names", [&] {
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    for (const char* name : kExports) EXPECT_NE(engine.Get<void>(name), nullptr) << name;
    engine.Close();
  });
  // Nothing else is exported: the dynamic symbol table holds those names alone.
  const std::string cmd = "nm -D --defined-only " + LibPath("libCV8_General_API_DLL.so") +
                          " | awk '$2 == \"T\" {print $3}' | sort";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty() && s.rfind("_", 0) != 0) names.push_back(s);
  }
  pclose(p);
  std::vector<std::string> want(std::begin(kExports), std::end(kExports));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

// Settings at fixed places across the block, with their default values.
struct BlockValue {
  const char* what;
  size_t offset;
  size_t width;  // bytes, little-endian; 0 for a UTF-16 text
  int64_t value;
  const char16_t* text;
};
const BlockValue kDefaultValues[] = {
    {"word-list dispersion divisions", 86090, 2, 8, nullptr},
    {"ignore-tags span", 86092, 2, 500, nullptr},
    {"maximum print frequency", 86064, 4, 2147483647, nullptr},
    {"word-list minimum frequency", 54488, 2, 1000, nullptr},
    {"key-word database setting", 50704 + 8, 4, 5, nullptr},
    {"text settings font size", 44168 + 331, 1, 10, nullptr},
    {"text settings limit", 44168 + 2704, 4, 2147483647, nullptr},
    {"word-list cluster tag", 75204, 0, 0, u"<mwu>"},
};

// Compares the block's bytes (through a view of its own) with the defaults.
void ExpectDefaultValues(const uint8_t* block) {
  for (const BlockValue& v : kDefaultValues) {
    if (v.width == 0) {
      std::u16string text;
      for (size_t at = v.offset;; at += 2) {
        const char16_t c = static_cast<char16_t>(block[at] | block[at + 1] << 8);
        if (!c) break;
        text += c;
      }
      EXPECT_EQ(text, v.text) << v.what;
    } else {
      int64_t n = 0;
      for (size_t i = 0; i < v.width; ++i) n |= static_cast<int64_t>(block[v.offset + i]) << (8 * i);
      EXPECT_EQ(n, v.value) << v.what;
    }
  }
}

constexpr size_t kBlockBytes = 86144;

TEST_F(EngineLibraryTest, ANewBlockStartsFromTheDefaultsWhateverTheHost) {
  // The shell, a word-list program and a program of no known name.
  for (const char* tool : std::initializer_list<const char*>{"16", "0", nullptr}) {
    SCOPED_TRACE(tool ? tool : "unknown program");
    cv_test::InChildHost(std::string("cvengine_defaults") + (tool ? tool : "none"), {.tool = tool}, [&] {
      if (!tool) unsetenv("CORVANTIS_TOOL");
      Library engine("libCV8_General_API_DLL.so");
      ASSERT_TRUE(engine.ok()) << dlerror();
      auto view = platform::SharedMemory::Open("Corvantis Toolsfixed", kBlockBytes);
      ASSERT_TRUE(view);
      EXPECT_FALSE(view->created());
      ExpectDefaultValues(static_cast<const uint8_t*>(view->data()));
      Library store("libKeelbox8.so");
      EXPECT_EQ(store.Get<uint16_t()>("GetWordListDispersionDivisions")(), 8);
      EXPECT_EQ(store.Get<int16_t()>("GetIgnoreTagsSpan")(), 500);
      view.reset();
      store.Close();
      engine.Close();
    });
  }
}

// A child process kept running, and the pipes that steer it.
struct RunningChild {
  pid_t pid = -1;
  int go[2] = {-1, -1};
  int ready[2] = {-1, -1};
};

TEST_F(EngineLibraryTest, ALiveBlockIsKeptAndABlockLeftBehindStartsAnew) {
  struct Case {
    const char* second_tool;
    uint16_t second_sees;
  };
  // A word-list program changes a setting and keeps running; a second program
  // then loads the engine on the same block. Only the shell (with no shell
  // window registered) resets a live block.
  for (const Case c : {Case{"0", 3}, Case{"16", 8}}) {
    SCOPED_TRACE(c.second_tool);
    // The children inherit the prefix; the block goes with this object.
    const cv_test::PrivateSharedMemory block(std::string("cvengine_live") + c.second_tool);
    RunningChild first;
    ASSERT_EQ(pipe(first.go), 0);
    ASSERT_EQ(pipe(first.ready), 0);
    first.pid = fork();
    ASSERT_GE(first.pid, 0);
    if (first.pid == 0) {
      setenv("CORVANTIS_TOOL", "0", 1);
      Library engine("libCV8_General_API_DLL.so");
      Library store("libKeelbox8.so");
      const bool ok = engine.ok() && store.Get<uint16_t()>("GetWordListDispersionDivisions")() == 8 &&
                      store.Get<bool(uint16_t)>("SetWordListDispersionDivisions")(3);
      char answer = ok ? 'y' : 'n';
      (void)!write(first.ready[1], &answer, 1);
      (void)!read(first.go[0], &answer, 1);  // keeps the block mapped until told
      std::_Exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(first.ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y') << "the first program starts from the defaults and changes one";
    InChild([&] {
      setenv("CORVANTIS_TOOL", c.second_tool, 1);
      Library engine("libCV8_General_API_DLL.so");
      ASSERT_TRUE(engine.ok()) << dlerror();
      Library store("libKeelbox8.so");
      EXPECT_EQ(store.Get<uint16_t()>("GetWordListDispersionDivisions")(), c.second_sees);
      store.Close();
      engine.Close();
    });
    ASSERT_EQ(write(first.go[1], "g", 1), 1);
    ASSERT_EQ(waitpid(first.pid, nullptr, 0), first.pid);
    for (int fd : {first.go[0], first.go[1], first.ready[0], first.ready[1]}) close(fd);

    // Every program has ended: the block they left behind is new again.
    InChild([&] {
      setenv("CORVANTIS_TOOL", "0", 1);
      Library engine("libCV8_General_API_DLL.so");
      ASSERT_TRUE(engine.ok()) << dlerror();
      Library store("libKeelbox8.so");
      EXPECT_EQ(store.Get<uint16_t()>("GetWordListDispersionDivisions")(), 8);
      store.Close();
      engine.Close();
    });
  }
}

TEST_F(EngineLibraryTest, UnloadWritesItsQuitLinesInOrderAndLeavesOtherToolsCounts) {
  const std::string log = (root_ / "engine.log").string();
  std::ofstream(log).close();
  cv_test::InChildHost("cvengine_unload", {.tool = "3"}, [&] {
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    {
      Library store("libKeelbox8.so");
      const std::u16string name = platform::FromUtf8(log);
      store.Get<bool(const char16_t*)>("SetTheLogFileName")(name.c_str());
      store.Get<bool(uint8_t)>("SetLogging")(1);
      // Another process of the suite has two windows of tool 5 open.
      store.Get<bool(uint8_t, int32_t)>("SetToolsOpen")(5, 2);
    }
    // Another process of the suite keeps the block alive while this one unloads.
    auto other = platform::SharedMemory::Open("Corvantis Toolsfixed", 86144);
    ASSERT_TRUE(other);
    engine.Close();
    Library store("libKeelbox8.so");
    store.Get<void()>("SetupKeelboxSharing")();
    EXPECT_EQ(store.Get<int32_t(uint8_t)>("GetToolsOpen")(5), 2);
    store.Close();
    other.reset();
  });
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const std::vector<std::string> order = {"quit CV_Shell_Only, ", "quit iniFileU, ",
                                          "quit corvan_minimal_progress, ", "quit TEXTBUF8",
                                          "unloading keelboxShareUnit1"};
  size_t at = 0;
  for (const auto& want : order) {
    while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
    EXPECT_LT(at, lines.size()) << "missing or out of order: " << want;
  }
  bool corvan_minimal = false;
  for (const auto& l : lines)
    corvan_minimal |=
        l.find("quit corvan_minimal") != std::string::npos && l.find("progress") == std::string::npos;
  EXPECT_TRUE(corvan_minimal);
}

TEST_F(EngineLibraryTest, SetupReadsTheSettingsFileAndRegistersTheShell) {
  std::ofstream(root_ / "controller.ini") << "[WORDLIST]\r\ndispersion divisions=5\r\n";
  cv_test::InChildHost("cvengine_settings", [&] {
    setenv("CORVANTIS_SETTINGS_FOLDER", root_.c_str(), 1);
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    engine.Get<void(uint32_t, void*, intptr_t)>("ReadSettingsAndSetupWindowMessaging")(77, nullptr, 0);
    Library store("libKeelbox8.so");
    EXPECT_EQ(store.Get<uint16_t()>("GetWordListDispersionDivisions")(), 5);
    EXPECT_EQ(store.Get<uint32_t()>("GetShellWnd")(), 77u);
    EXPECT_EQ(rt::global_own_HWnd(), 1u);
    store.Close();
    engine.Close();
  });
}

TEST_F(EngineLibraryTest, HostSequenceOfFilesAndSearchWords) {
  // A folder with a subfolder, an excluded folder, a file the mask leaves out
  // and a zip archive.
  auto write = [&](const std::string& rel, const std::string& body) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << body;
  };
  write("c/a.txt", "alpha");
  write("c/b.txt", "beta beta");
  write("c/skip.doc", "no");
  write("c/sub/c.txt", "gamma");
  write("c/old/d.txt", "delta");
  write("words.txt", "hello\nworld\n");
  fs::create_directory_symlink("..", root_ / "c/sub/up");  // a link back up is never followed
  cv_test::InChildHost("cvengine_host", [&] {
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    auto set_tool = engine.Get<int32_t(int32_t)>("SetCurrentTool");
    auto add_all = engine.Get<void(const char16_t*, const char16_t*, int32_t)>("AddAllFiles");
    auto add_one = engine.Get<int32_t(const char16_t*)>("AddAFileToProcess");
    auto count = engine.Get<int32_t()>("GetFilesToProcessCount");
    auto file_at = engine.Get<const char16_t*(int32_t)>("GetAFileToProcess");
    auto free_files = engine.Get<int32_t()>("FreeFilesToProcess");
    auto set_yield = engine.Get<void(void*, intptr_t)>("SetProcessMessages");
    auto setup_sw = engine.Get<int32_t(int32_t)>("SetupSearchWords");
    auto add_sw = engine.Get<int32_t(const char16_t*, int32_t)>("AddASearchWord");
    auto clear_sw = engine.Get<int32_t(int32_t)>("ClearSearchWords");
    auto load_sw = engine.Get<int32_t(const char16_t*, int32_t)>("LoadSearchWordsFromFile");
    auto compute = engine.Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList");
    auto details = engine.Get<void(void*, int32_t, int32_t)>("GetWordListDetails");
    auto line = engine.Get<void(void*, int32_t)>("ConcordanceLine");

    EXPECT_EQ(set_tool(0), 0);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(file_at(0), nullptr);
    const std::u16string folder = platform::FromUtf8((root_ / "c").string());
    add_all((folder + u"/*.txt").c_str(), u"old", 1);
    ASSERT_EQ(count(), 3);
    std::vector<std::u16string> names;
    for (int i = 0; i < count(); ++i) names.push_back(file_at(i));
    EXPECT_EQ(names,
              (std::vector<std::u16string>{folder + u"/a.txt", folder + u"/b.txt", folder + u"/sub/c.txt"}));
    EXPECT_EQ(add_one((folder + u"/a.txt").c_str()), 0);  // already chosen
    EXPECT_EQ(add_one((folder + u"/none.txt").c_str()), 0);
    EXPECT_EQ(std::u16string(file_at(99)), u"");

    // Another tool keeps its own texts; a tool number above 17 is refused.
    EXPECT_EQ(set_tool(2), 2);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(add_one((folder + u"/sub/c.txt").c_str()), -1);
    EXPECT_EQ(set_tool(40), 2);
    EXPECT_EQ(set_tool(0), 0);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(free_files(), -1);
    EXPECT_EQ(count(), 0);
    set_tool(2);
    EXPECT_EQ(count(), 1);

    // The host's yield method may ask to stop.
    static int yields = 0;
    set_yield(reinterpret_cast<void*>(+[](intptr_t data) {
                ++yields;
                reinterpret_cast<void (*)()>(data)();
              }),
              reinterpret_cast<intptr_t>(engine.Get<void()>("StopProcessing")));
    rt::set_global_panic_state(0);
    add_all((folder + u"/*.txt").c_str(), u"", 1);
    EXPECT_GT(yields, 0);
    EXPECT_EQ(rt::global_panic_state(), 2);
    EXPECT_EQ(count(), 1) << "the stop asked at the first file ends the adding";
    set_yield(nullptr, 0);

    // Search-word lists.
    EXPECT_EQ(add_sw(u"hello", 2), 0);  // list 2 not made yet
    EXPECT_EQ(load_sw((platform::FromUtf8((root_ / "words.txt").string())).c_str(), 0), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(setup_sw(i), -1);
    EXPECT_EQ(setup_sw(7), 0);  // no list 7
    EXPECT_EQ(add_sw(u"hello", 0), -1);
    EXPECT_EQ(add_sw(u"hello", 9), 0);
    EXPECT_EQ(clear_sw(0), -1);
    EXPECT_EQ(load_sw((platform::FromUtf8((root_ / "words.txt").string())).c_str(), 0), -1);

    // Tool 2's one text ("gamma") makes a word list of one row; past it the
    // rows are all zero, and a concordance line without a concordance too.
    EXPECT_EQ(compute(0, 0, u""), -1);
    std::vector<uint8_t> rec(20248, 0xAB);
    details(rec.data(), 0, 0);
    const int32_t texts_and_freq[2] = {1, 1};
    EXPECT_EQ(std::memcmp(rec.data(), texts_and_freq, 8), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(rec.data() + 8)), u"GAMMA");
    details(rec.data(), 1, 0);
    EXPECT_TRUE(std::all_of(rec.begin(), rec.begin() + 412, [](uint8_t b) { return b == 0; }));
    std::fill(rec.begin(), rec.end(), 0xAB);
    line(rec.data(), 0);
    EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](uint8_t b) { return b == 0; }));

    engine.Close();
  });
}

std::vector<std::string> LogLines(const fs::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A body that throws makes its export answer the failure value, the text is
// logged and kept as the last error, and the state is left as it was: the
// same call without the fault then succeeds.
TEST_F(EngineLibraryTest, AnExceptionInAnExportBodyIsLoggedAndGivesTheFailureValue) {
  const fs::path text = root_ / "a.txt";
  std::ofstream(text) << "alpha";
  const fs::path log = root_ / "engine.log";
  std::ofstream(log).close();
  cv_test::InChildHost("cvengine_guard", [&] {
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    rt::SetLogFilename(platform::FromUtf8(log.string()));
    rt::SetLoggingSwitch(true);
    const std::u16string name = platform::FromUtf8(text.string());
    auto count = engine.Get<int32_t()>("GetFilesToProcessCount");
    auto conc_count = engine.Get<int32_t()>("GetConcordanceCount");
    auto tool = engine.Get<int32_t(int32_t)>("SetCurrentTool");
    ASSERT_EQ(tool(0), 0);

    struct Case {
      const char* export_name;
      std::function<int64_t()> call;  // the export's result, widened
      int64_t failure;
      std::function<int64_t()> effect;  // what a successful call changes
      int64_t effect_after_failure;
    };
    const std::vector<Case> cases = {
        {"AddAFileToProcess",
         [&] { return engine.Get<int32_t(const char16_t*)>("AddAFileToProcess")(name.c_str()); }, 0, count,
         0},
        {"GetFilesToProcessCount", [&] { return count(); }, 0, count, 1},
        {"GetAFileToProcess",
         [&] { return engine.Get<const char16_t*(int32_t)>("GetAFileToProcess")(0) != nullptr ? 1 : 0; }, 0,
         count, 1},
        {"SetConcordanceCount",
         [&] {
           engine.Get<void(int32_t)>("SetConcordanceCount")(5);
           return conc_count();
         },
         0, conc_count, 0},
        {"SetupSearchWords", [&] { return engine.Get<int32_t(int32_t)>("SetupSearchWords")(0); }, 0,
         [] { return 0; }, 0},
        {"FreeFilesToProcess", [&] { return engine.Get<int32_t()>("FreeFilesToProcess")(); }, 0, count, 1},
        {"SetCurrentTool", [&] { return tool(3); }, 0, [&] { return tool(-1); }, 0},
    };
    std::vector<std::string> want_log;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.export_name);
      rt::ClearLastExportError();
      rt::SetExportFaultForTesting(c.export_name);
      EXPECT_EQ(c.call(), c.failure);
      rt::SetExportFaultForTesting("");
      EXPECT_EQ(c.effect(), c.effect_after_failure) << "a failed body changes nothing";
      const std::string expected = std::string(c.export_name) + ": fault set for testing";
      EXPECT_EQ(platform::ToUtf8(rt::LastExportError()), expected);
      want_log.push_back("exception in " + expected);
      // Without the fault the same call does its work.
      EXPECT_NE(c.call(), c.failure);
    }
    EXPECT_EQ(conc_count(), 5);
    std::vector<std::string> got;
    for (const auto& l : LogLines(log))
      if (l.rfind("exception in ", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, want_log);
    engine.Close();
  });
}

// What a host's yield method calls from inside a run or a save: each export
// once, at the first yield (not again from the yields of those calls), its
// answer kept.
struct CallsFromTheYield {
  std::vector<std::function<int64_t()>> calls;
  std::vector<int64_t> answers;
  bool called = false;
  std::function<bool()> when = [] { return true; };  // the yield to call at
};
CallsFromTheYield g_from_yield;

void CallFromTheYield(intptr_t) {
  if (g_from_yield.called || !g_from_yield.when()) return;
  g_from_yield.called = true;
  for (const auto& call : g_from_yield.calls) g_from_yield.answers.push_back(call());
}

using cv_test::ByteHeld;

// A name as a refusal's line shows it: quoted, cut after 200 characters
// with its length given.
std::string Shown(const std::u16string& name) {
  std::string shown = "\"" + platform::ToUtf8(name.substr(0, 200)) + "\"";
  if (name.size() > 200) shown += "... (" + std::to_string(name.size()) + " characters)";
  return shown;
}

// Each refused call writes one log line naming the export, the argument and
// the reason, so that a host can tell one refusal from another.
TEST_F(EngineLibraryTest, EachRefusalLogsItsExportArgumentAndReason) {
  const fs::path text = root_ / "a.txt";
  std::ofstream(text) << "alpha beta alpha gamma";
  const fs::path log = root_ / "engine.log";
  std::ofstream(log).close();
  cv_test::InChildHost("cvengine_refusals", [&] {
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    // The log as a host sets it, in the settings the runs read.
    const std::u16string log_name = platform::FromUtf8(log.string());
    ASSERT_TRUE(engine.Get<bool(const char16_t*)>("SetTheLogFileName")(log_name.c_str()));
    ASSERT_TRUE(engine.Get<bool(uint8_t)>("SetLogging")(1));
    auto tool = engine.Get<int32_t(int32_t)>("SetCurrentTool");
    auto add = engine.Get<int32_t(const char16_t*)>("AddAFileToProcess");
    auto free_files = engine.Get<int32_t()>("FreeFilesToProcess");
    auto setup_words = engine.Get<int32_t(int32_t)>("SetupSearchWords");
    auto add_word = engine.Get<int32_t(const char16_t*, int32_t)>("AddASearchWord");
    auto clear_words = engine.Get<int32_t(int32_t)>("ClearSearchWords");
    auto load_words = engine.Get<int32_t(const char16_t*, int32_t)>("LoadSearchWordsFromFile");
    auto clusters = engine.Get<int32_t(int32_t, const char16_t*, const char16_t*)>("ComputeWordListClusters");
    auto make_index = engine.Get<int32_t(const char16_t*)>("ComputeWordListIndex");
    auto concordance = engine.Get<int32_t(int32_t)>("ComputeConcordance");
    auto concordances = engine.Get<int32_t(int32_t, const char16_t*, int32_t, void*)>("ComputeConcordances");
    using Save = int32_t(const char16_t*, int32_t, void*);
    auto save_list = engine.Get<Save>("SaveWordList");
    auto save_conc = engine.Get<Save>("SaveConcordance");
    auto save_kw = engine.Get<Save>("SaveKeyWordList");
    auto word_list = engine.Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList");
    auto moving_window = engine.Get<int32_t(const char16_t*)>("ComputeAndSaveIndexMovingWindow");
    auto collocates = engine.Get<int32_t(int32_t*, const char16_t*, const char16_t*)>(
        "ComputeAndSaveCollocatesForWholeWordList");
    auto key_words =
        engine.Get<uint32_t(int32_t, int32_t, const char16_t*, const char16_t*)>("ComputeKeyWords");
    auto hits = engine.Get<int32_t(const char16_t*, int32_t, int32_t, int32_t)>("ComputeConcordanceHits");
    auto free_list = engine.Get<int32_t()>("FreeUpWordlist");
    auto add_all = engine.Get<void(const char16_t*, const char16_t*, int32_t)>("AddAllFiles");
    auto files_count = engine.Get<int32_t()>("GetFilesToProcessCount");
    auto set_yield = engine.Get<void(void*, intptr_t)>("SetProcessMessages");
    const auto u16 = [](const fs::path& p) { return platform::FromUtf8(p.string()); };
    const std::u16string name = u16(text), missing = u16(root_ / "missing.txt"), folder = u16(root_),
                         index = u16(root_ / "none.tokens"), out = u16(root_ / "out.lst"),
                         tokens = u16(root_ / "index" / "a.tokens");
    fs::create_directories(root_ / "index");
    const std::u16string long_name = u"/" + std::u16string(4999, u'n');
    const std::string root = root_.string();
    // A saved word list, made before any case: the lists the runs read.
    const std::u16string list = u16(root_ / "list.lst");
    ASSERT_EQ(tool(0), 0);
    ASSERT_EQ(add(name.c_str()), -1);
    ASSERT_EQ(word_list(0, 4, nullptr), -1);
    ASSERT_EQ(save_list(list.c_str(), 4, nullptr), -1);
    ASSERT_EQ(free_list(), -1);
    ASSERT_EQ(free_files(), -1);

    struct Case {
      std::function<int64_t()> call;  // answers 0: refused
      std::string line;               // the one log line it writes
      std::string then = {};          // a second call's line, from the host's yield
    };
    std::vector<Case> cases = {
        {[&] { return add(u""); }, R"(AddAFileToProcess refused file name "": empty)"},
        {[&] { return add(missing.c_str()); }, "AddAFileToProcess refused file name \"" + root +
                                                   "/missing.txt\": no such file, or a name too long"},
        {[&] { return add(folder.c_str()); },
         "AddAFileToProcess refused file name \"" + root + "\": a folder, not a file"},
        {[&] { return add(long_name.c_str()); },
         "AddAFileToProcess refused file name \"/" + std::string(199, 'n') +
             "\"... (5000 characters): no such file, or a name too long"},
        {[&] { return add(name.c_str()) == -1 ? add(name.c_str()) : -2; },
         "AddAFileToProcess refused file name \"" + root + "/a.txt\": chosen already"},
        {[&] {
           std::ofstream(root_ / "a.tokens") << "x";
           return add(u16(root_ / "a.tokens").c_str());
         },
         "AddAFileToProcess refused file name \"" + root +
             "/a.tokens\": not a text: its extension is not taken"},
        {[&] { return tool(0) == 0 ? tool(18) : -2; }, "SetCurrentTool refused tool 18: not 0 to 17"},
        {[&] { return tool(0) == 0 ? tool(-1) : -2; }, "SetCurrentTool refused tool 255: not 0 to 17"},
        {[&] {
           add_all((folder + u"/nowhere/*.txt").c_str(), u"", 1);
           return int64_t{0};
         },
         "AddAllFiles refused path and mask \"" + root + "/nowhere/*.txt\": no such folder"},
        {[&] { return load_words(missing.c_str(), 0); },
         "LoadSearchWordsFromFile refused: search words not set up"},
        {[&] { return setup_words(0) == -1 ? load_words(missing.c_str(), 0) : -2; },
         "LoadSearchWordsFromFile refused file name \"" + root +
             "/missing.txt\": no such file, or a name too long"},
        {[&] { return clusters(3, u"", out.c_str()); },
         R"(ComputeWordListClusters refused index file "": empty)"},
        {[&] { return clusters(3, index.c_str(), out.c_str()); },
         "ComputeWordListClusters refused index file \"" + root +
             "/none.tokens\": no such file, or a name too long"},
        {[&] { return clusters(0, index.c_str(), out.c_str()); },
         "ComputeWordListClusters refused cluster size 0: not 1 or more"},
        {[&] { return clusters(-1, index.c_str(), out.c_str()); },
         "ComputeWordListClusters refused cluster size -1: not 1 or more"},
        {[&] { return save_list(out.c_str(), 4, nullptr); }, "SaveWordList refused: no word list to save"},
        {[&] { return save_kw(out.c_str(), 4, nullptr); }, "SaveKeyWordList refused: no key words computed"},
        {[&] {
           tool(1);
           free_files();
           return concordance(0);
         },
         "ComputeConcordance refused: no texts chosen"},
        {[&] {
           return add(name.c_str()) == -1 && setup_words(0) == -1 && add_word(u"alpha", 0) == -1
                      ? concordances(0, folder.c_str(), 7, nullptr)
                      : -2;
         },
         "ComputeConcordances refused save format 7: not 0 to 4"},
        {[&] { return concordance(0) == -1 ? save_conc(out.c_str(), 5, nullptr) : -2; },
         "SaveConcordance refused format 5: not 0 to 4"},
        {[&] { return save_conc(u"", 4, nullptr); }, R"(SaveConcordance refused file name "": empty)"},
        {[&] {
           tool(0);
           free_files();
           return add(name.c_str()) == -1 && make_index(tokens.c_str()) == -1
                      ? clusters(INT32_MAX, tokens.c_str(), out.c_str())
                      : -2;
         },
         "ComputeWordListClusters refused cluster size 2147483647: more than the index's 4 tokens"},
        // A run whose list would be empty: false, with the line that says why.
        {[&] { return clusters(2, tokens.c_str(), out.c_str()); },
         "ComputeWordListClusters refused: no cluster of 2 words reached the minimum frequency (3) in the "
         "minimum number of texts (1)"},
    };
    // No folder and no mask: nothing added, whatever the current folder
    // holds (this one holds the texts).
    for (const char16_t* none : {static_cast<const char16_t*>(nullptr), u""})
      cases.push_back({[&, none] {
                         free_files();
                         const fs::path was = fs::current_path();
                         fs::current_path(root_);
                         add_all(none, u"", 1);
                         fs::current_path(was);
                         const int64_t added = files_count();
                         free_files();
                         return add(name.c_str()) == -1 ? added : -2;
                       },
                       R"(AddAllFiles refused path and mask "": empty)"});
    // A search-word list out of range: set up, refused; cleared, true with
    // no line.
    cases.push_back({[&] { return clear_words(7) == -1 ? setup_words(7) : -2; },
                     "SetupSearchWords refused list 7: not 0 to 3"});
    cases.push_back({[&] { return clear_words(-1) == -1 ? setup_words(-1) : -2; },
                     "SetupSearchWords refused list -1: not 0 to 3"});
    // Key words of a study list whose reference holds the same words: none.
    std::ofstream(root_ / "same.txt") << "alpha beta alpha gamma";
    const std::u16string same_text = u16(root_ / "same.txt"), same_list = u16(root_ / "same.lst");
    cases.push_back({[&] {
                       free_files();
                       const bool made = add(same_text.c_str()) == -1 && word_list(0, 4, nullptr) == -1 &&
                                         save_list(same_list.c_str(), 4, nullptr) == -1;
                       free_files();
                       if (!made || add(name.c_str()) != -1) return int64_t{-2};
                       return int64_t{key_words(0, 0, list.c_str(), same_list.c_str())};
                     },
                     "ComputeKeyWords refused: no key word reached the minimum frequency (2) within the "
                     "maximum p (0.1)"});
    // Every export that takes a name, given every kind of bad name. A name
    // to read is refused when it is null or empty, not there (long, deep,
    // missing, cut by a NUL before its end, a link to nothing) or a folder;
    // a list to read also when it holds no list of its kind (a text, an
    // index, a word list given as an index); a name to write when it is
    // null or empty, too long for the system (long, deep) or a folder; a
    // folder to write in when it is a file or too long.
    fs::create_symlink(root_ / "nowhere.lst", root_ / "dangling.lst");
    std::u16string deep = u16(root_);
    while (deep.size() < 5000) deep += u"/deep";
    deep += u"/x.lst";
    const std::u16string exactly_200 = u16(root_ / "m") + std::u16string(200 - u16(root_ / "m").size(), u'm');
    const std::u16string missing_list = u16(root_ / "missing.lst");
    const std::u16string with_nul = missing_list + u'\0' + u"x";
    const std::u16string dangling = u16(root_ / "dangling.lst");
    struct Bad {
      const char16_t* name;  // null: a null pointer
      std::u16string shown;  // the name the line shows
      std::string reason;
    };
    const std::vector<Bad> not_there = {
        {nullptr, u"", "empty"},
        {u"", u"", "empty"},
        {long_name.c_str(), long_name, "no such file, or a name too long"},
        {exactly_200.c_str(), exactly_200, "no such file, or a name too long"},
        {deep.c_str(), deep, "no such file, or a name too long"},
        {missing_list.c_str(), missing_list, "no such file, or a name too long"},
        {with_nul.c_str(), missing_list, "no such file, or a name too long"},
        {dangling.c_str(), dangling, "no such file, or a name too long"},
        {folder.c_str(), folder, "a folder, not a file"},
    };
    const std::string not_a_list = "not read as a word list (Corruption: not a results file of the tool)";
    std::vector<Bad> no_list = not_there;
    no_list.push_back({name.c_str(), name, not_a_list});
    no_list.push_back({tokens.c_str(), tokens,
                       "not read as a word list (Corruption: not a word list, consistency list or "
                       "relationships list)"});
    std::vector<Bad> no_index = not_there;
    no_index.push_back({name.c_str(), name, "not an index"});
    no_index.push_back({list.c_str(), list, "not an index"});
    const std::u16string file_as_folder = name;
    const std::vector<Bad> not_writable = {
        {nullptr, u"", "empty"},
        {u"", u"", "empty"},
        {long_name.c_str(), long_name, "a name too long"},
        {deep.c_str(), deep, "a name too long"},
        {folder.c_str(), folder, "a folder, not a file"},
    };
    // A save adds its format's extension: a folder of that name is refused.
    const std::u16string folder_lst = u16(root_ / "f.lst");
    fs::create_directories(root_ / "f.lst");
    const std::vector<Bad> not_savable = {
        {nullptr, u"", "empty"},
        {u"", u"", "empty"},
        {long_name.c_str(), long_name, "a name too long"},
        {deep.c_str(), deep, "a name too long"},
        {folder_lst.c_str(), folder_lst, "a folder, not a file"},
    };
    const std::vector<Bad> no_folder = {
        {long_name.c_str(), long_name, "a name too long"},
        {deep.c_str(), deep, "a name too long"},
        {file_as_folder.c_str(), file_as_folder, "a file, not a folder"},
    };
    struct Taking {
      const char* export_name;
      const char* argument;
      const std::vector<Bad>* bad;
      std::function<int64_t(const char16_t*)> call;
    };
    int32_t counts[2] = {7, 7};
    const std::u16string out_folder = u16(root_ / "out");
    const std::vector<Taking> takers = {
        {"AddAFileToProcess", "file name", &not_there, [&](const char16_t* n) { return add(n); }},
        {"LoadSearchWordsFromFile", "file name", &not_there,
         [&](const char16_t* n) { return load_words(n, 0); }},
        {"ComputeWordListClusters", "index file", &no_index,
         [&](const char16_t* n) { return clusters(2, n, out.c_str()); }},
        {"ComputeAndSaveIndexMovingWindow", "index file", &no_index,
         [&](const char16_t* n) { return moving_window(n); }},
        {"ComputeKeyWords", "study file", &no_list,
         [&](const char16_t* n) { return int64_t{key_words(0, 0, n, list.c_str())}; }},
        {"ComputeKeyWords", "reference file", &no_list,
         [&](const char16_t* n) { return int64_t{key_words(0, 0, list.c_str(), n)}; }},
        {"ComputeAndSaveCollocatesForWholeWordList", "word list", &no_list,
         [&](const char16_t* n) { return collocates(counts, out_folder.c_str(), n); }},
        {"ComputeWordListClusters", "output file", &not_writable,
         [&](const char16_t* n) { return clusters(2, tokens.c_str(), n); }},
        {"ComputeWordListIndex", "index file", &not_writable,
         [&](const char16_t* n) { return make_index(n); }},
        {"SaveWordList", "file name", &not_savable,
         [&](const char16_t* n) { return word_list(0, 4, nullptr) == -1 ? save_list(n, 4, nullptr) : -2; }},
        {"ComputeWordList", "folder", &no_folder, [&](const char16_t* n) { return word_list(1, 4, n); }},
        {"ComputeAndSaveCollocatesForWholeWordList", "folder", &no_folder,
         [&](const char16_t* n) { return collocates(counts, n, list.c_str()); }},
        {"ComputeConcordanceHits", "report file", &not_writable,
         [&](const char16_t* n) {
           return n && *n ? hits(n, 10, 1, 0) : -2;  // no name: no report, no refusal
         }},
        {"ComputeConcordances", "folder", &no_folder,
         [&](const char16_t* n) {
           return setup_words(0) == -1 && clear_words(0) == -1 && add_word(u"alpha", 0) == -1
                      ? concordances(0, n, 4, nullptr)
                      : -2;
         }},
    };
    for (const Taking& t : takers)
      for (const Bad& b : *t.bad) {
        if (std::string(t.export_name) == "ComputeConcordanceHits" && (!b.name || !*b.name)) continue;
        cases.push_back(
            {[&t, &b] { return t.call(b.name); },
             std::string(t.export_name) + " refused " + t.argument + " " + Shown(b.shown) + ": " + b.reason});
      }
    // Lines whose values are written out whole: exactly 200 characters
    // shown whole, 5,000 cut with their length.
    cases.push_back({[&] { return add(exactly_200.c_str()); }, "AddAFileToProcess refused file name \"" +
                                                                   platform::ToUtf8(exactly_200) +
                                                                   "\": no such file, or a name too long"});
    cases.push_back({[&] { return make_index(long_name.c_str()); },
                     "ComputeWordListIndex refused index file \"/" + std::string(199, 'n') +
                         "\"... (5000 characters): a name too long"});
    // The same list as study and reference, a missing folder for an index
    // or a report.
    cases.push_back({[&] { return int64_t{key_words(0, 0, list.c_str(), list.c_str())}; },
                     "ComputeKeyWords refused reference file " + Shown(list) + ": the study file itself"});
    const std::u16string in_no_folder = u16(root_ / "no folder" / "x.tokens");
    cases.push_back(
        {[&] { return make_index(in_no_folder.c_str()); },
         "ComputeWordListIndex refused index file " + Shown(in_no_folder) + ": its folder is missing"});
    cases.push_back(
        {[&] { return hits(in_no_folder.c_str(), 10, 1, 0); },
         "ComputeConcordanceHits refused report file " + Shown(in_no_folder) + ": its folder is missing"});
    // Search words: a list out of range or not set up, no word.
    cases.push_back({[&] { return add_word(u"alpha", 4); }, "AddASearchWord refused list 4: not 0 to 3"});
    // (before any run has set the lists up)
    cases.insert(cases.begin(),
                 Case{[&] { return add_word(u"alpha", 2); }, "AddASearchWord refused list 2: not set up"});
    cases.push_back({[&] { return add_word(nullptr, 0); }, R"(AddASearchWord refused word "": empty)"});
    cases.push_back({[&] { return add_word(u"", 0); }, R"(AddASearchWord refused word "": empty)"});
    cases.push_back(
        {[&] { return add_word(u"beta", 0) == -1 ? add_word(u"beta", 0) : -2; },
         R"(AddASearchWord refused word "beta": no search word added: none in it, or each one there already)"});
    // A compute and a save asked for from the yield of a run: busy.
    cases.push_back({[&] {
                       g_from_yield = {{[&] { return int64_t{make_index(tokens.c_str())}; },
                                        [&] { return int64_t{save_list(out.c_str(), 4, nullptr)}; }},
                                       {},
                                       false};
                       const cv_test::EveryYieldReachesTheHost every_yield;
                       set_yield(reinterpret_cast<void*>(&CallFromTheYield), 0);
                       const int64_t outer = word_list(0, 4, nullptr);
                       set_yield(nullptr, 0);
                       EXPECT_EQ(outer, -1) << "the run the calls came from";
                       EXPECT_EQ(g_from_yield.answers, (std::vector<int64_t>{0, 0}));
                       return g_from_yield.answers.size() == 2 ? g_from_yield.answers[0] : -2;
                     },
                     "ComputeWordListIndex refused: busy, a run is in progress",
                     "SaveWordList refused: busy, a run is in progress"});
    // An index run and an opening of an index that this process holds (a
    // save of the opened index holds it alone): refused at once, with no
    // end to the run's wait as with the opening's wait of some seconds.
    // An index long enough for a moving window.
    {
      std::ofstream many(root_ / "many.txt");
      for (int i = 0; i < 3000; ++i) many << "alpha beta gamma delta " << i % 97 << " ";
    }
    const std::u16string many_text = u16(root_ / "many.txt"),
                         held_index = u16(root_ / "held" / "many.tokens");
    fs::create_directories(root_ / "held");
    cases.push_back({[&] {
                       g_from_yield = {
                           {[&] { return int64_t{make_index(held_index.c_str())}; },
                            [&] { return int64_t{clusters(2, held_index.c_str(), out.c_str())}; }},
                           {},
                           false,
                           // while the save holds the index's names
                           [&] { return ByteHeld(root_ / "held" / ".many.cvlock~", 1); }};
                       tool(0);
                       free_files();
                       if (add(many_text.c_str()) != -1 || make_index(held_index.c_str()) != -1 ||
                           moving_window(held_index.c_str()) != -1)
                         return int64_t{-2};
                       const cv_test::EveryYieldReachesTheHost every_yield;
                       set_yield(reinterpret_cast<void*>(&CallFromTheYield), 0);
                       const int64_t outer = save_list(held_index.c_str(), 4, nullptr);
                       set_yield(nullptr, 0);
                       EXPECT_EQ(outer, -1) << "the save the calls came from";
                       EXPECT_EQ(g_from_yield.answers, (std::vector<int64_t>{0, 0}));
                       return g_from_yield.answers.size() == 2 ? g_from_yield.answers[0] : -2;
                     },
                     "ComputeWordListIndex refused index file " + Shown(held_index) +
                         ": held by this process already (a run of the same files is under way here)",
                     "ComputeWordListClusters refused index file " + Shown(held_index) +
                         ": held by this process already (a run of the same files is under way here)"});
    size_t seen = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      EXPECT_EQ(c.call(), 0);
      std::vector<std::string> refusals;
      for (const std::string& l : LogLines(log))
        if (l.find(" refused") != std::string::npos) refusals.push_back(l);
      const std::vector<std::string> want =
          c.then.empty() ? std::vector<std::string>{c.line} : std::vector<std::string>{c.line, c.then};
      ASSERT_EQ(refusals.size(), seen + want.size()) << "one line per refusal";
      EXPECT_EQ(std::vector<std::string>(refusals.begin() + static_cast<ptrdiff_t>(seen), refusals.end()),
                want);
      seen = refusals.size();
    }
    engine.Close();
  });
}

// A failed start-up leaves no engine: every export answers its failure value.
TEST_F(EngineLibraryTest, AFailedStartUpIsLoggedAndLeavesExportsAnsweringFailure) {
  const fs::path text = root_ / "a.txt";
  std::ofstream(text) << "alpha";
  const fs::path log = root_ / "engine.log";
  std::ofstream(log).close();
  cv_test::InChildHost("cvengine_startup", [&] {
    rt::SetLogFilename(platform::FromUtf8(log.string()));
    rt::SetLoggingSwitch(true);
    rt::SetExportFaultForTesting("engine start-up");
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    rt::SetExportFaultForTesting("");
    EXPECT_EQ(platform::ToUtf8(rt::LastExportError()), "engine start-up: fault set for testing");
    const std::u16string name = platform::FromUtf8(text.string());
    EXPECT_EQ(engine.Get<int32_t(const char16_t*)>("AddAFileToProcess")(name.c_str()), 0);
    EXPECT_EQ(engine.Get<int32_t()>("GetFilesToProcessCount")(), 0);
    EXPECT_EQ(engine.Get<int32_t(int32_t)>("SetupSearchWords")(0), 0);
    EXPECT_EQ(engine.Get<const char16_t*()>("GetSavedWordlistFilename")(), nullptr);
    engine.Close();
    const auto lines = LogLines(log);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "exception in engine start-up: fault set for testing"),
              lines.end());
  });
}

// A host that unloads the engine and loads it again works with it as with
// the first: the process's end that the unload marked (in the runtime,
// which stays loaded) ends with it, so the runs call the host's yield method
// again and are not taken as stopped: the same word list, the same calls.
TEST_F(EngineLibraryTest, AnEngineLoadedAgainAfterItsUnloadRunsAsTheFirstDid) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "alpha beta gamma " + std::to_string(i % 7) + " delta\n";
  std::ofstream(root_ / "a.txt") << text;
  std::ofstream(root_ / "b.txt") << "beta gamma epsilon\n";
  cv_test::InChildHost("cvengine_again", {.tool = "0", .every_yield = true}, [&] {
    static int64_t yields = 0;
    struct Run {
      int32_t answer = 0;
      int64_t yields = 0;
      std::vector<std::pair<std::u16string, int32_t>> rows;
    };
    auto run = [&] {
      Library engine("libCV8_General_API_DLL.so");
      EXPECT_TRUE(engine.ok()) << dlerror();
      Run r;
      if (!engine.ok()) return r;
      engine.Get<void(void*, intptr_t)>("SetProcessMessages")(
          reinterpret_cast<void*>(+[](intptr_t) { ++yields; }), 0);
      for (const char* name : {"a.txt", "b.txt"})
        engine.Get<int32_t(const char16_t*)>("AddAFileToProcess")(
            platform::FromUtf8((root_ / name).string()).c_str());
      yields = 0;
      r.answer = engine.Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList")(0, 0, u"");
      r.yields = yields;
      EXPECT_EQ(rt::global_panic_state(), 0) << "the run was taken as stopped";
      const auto details = engine.Get<void(void*, int32_t, int32_t)>("GetWordListDetails");
      for (int32_t i = 0; i < engine.Get<int32_t()>("GetWordlistCount")(); ++i) {
        uint8_t rec[412] = {};
        details(rec, i, 0);
        int32_t freq = 0;
        std::memcpy(&freq, rec + 4, sizeof freq);
        r.rows.emplace_back(reinterpret_cast<const char16_t*>(rec + 8), freq);
      }
      engine.Close();
      return r;
    };
    const Run first = run();
    ASSERT_EQ(first.answer, -1);
    ASSERT_GT(first.yields, 0);
    ASSERT_GE(first.rows.size(), 5u);
    const Run again = run();
    EXPECT_EQ(again.answer, first.answer);
    EXPECT_EQ(again.yields, first.yields) << "the host's yield method";
    EXPECT_EQ(again.rows, first.rows);
  });
}

// Runs this test program again with only `filter`, in the environment of
// this one less every locale variable, plus `extra`; its exit status. The
// child's ICU reads its default locale afresh.
int RunThisProgram(const std::string& filter, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (std::string& v : cv_test::ThisEnvironment())
    if (v.rfind("LANG=", 0) != 0 && v.rfind("LANGUAGE=", 0) != 0 && v.rfind("LC_", 0) != 0)
      env.push_back(std::move(v));
  env.insert(env.end(), extra.begin(), extra.end());
  return cv_test::RunThisTestProgram(filter, std::move(env));
}

// The store's default text language follows the host's locale; the C and
// POSIX locales (a fresh container, a batch job) mean US English, so that a
// word list made there and one made as English (1033) give key words.
TEST_F(EngineLibraryTest, TheDefaultTextLanguageFollowsTheLocaleAndCMeansUSEnglish) {
  {
    std::ofstream study(root_ / "study.txt"), reference(root_ / "reference.txt");
    for (int i = 0; i < 200; ++i) {
      study << "apple apple banana cherry ";
      reference << "banana cherry date fig ";
    }
  }
  const struct {
    const char* locale;
    const char* lcid_and_name;
  } cases[] = {{"LC_ALL=C", "0409:English"},
               {"LC_ALL=POSIX", "0409:English"},
               {"LANG=C", "0409:English"},
               {"LANG=C.UTF-8", "0409:English"},
               {"LANG=", "0409:English"},
               {"LANG=de_DE.UTF-8", "0407:German"},
               {"LC_ALL=en_GB.UTF-8", "0809:English"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(RunThisProgram("EngineLibraryLocaleChild.*",
                             {c.locale, std::string("CV_LOCALE_CHILD=") + c.lcid_and_name,
                              "CV_LOCALE_TEXTS=" + root_.string()}),
              0);
  }
}

// Runs only as the child of the test above.
TEST(EngineLibraryLocaleChild, TheStoreAndTheListsTakeTheLocalesLanguage) {
  const char* want = std::getenv("CV_LOCALE_CHILD");
  const char* texts = std::getenv("CV_LOCALE_TEXTS");
  if (!want || !texts) GTEST_SKIP() << "runs as a child of another test";
  const uint32_t want_lcid = static_cast<uint32_t>(std::stoul(std::string(want, 4), nullptr, 16));
  const std::u16string want_name = platform::FromUtf8(std::string(want + 5));
  const cv_test::PrivateSharedMemory block("cvengine_locale");
  Library engine("libCV8_General_API_DLL.so");
  Library store("libKeelbox8.so");
  ASSERT_TRUE(engine.ok() && store.ok()) << dlerror();
  auto get_text_settings = store.Get<keelbox::TTextsett_rec32*(keelbox::TTextsett_rec32*)>("GetTextSettings");
  auto set_text_settings = store.Get<bool(const keelbox::TTextsett_rec32*)>("SetTextSettings");
  ASSERT_TRUE(get_text_settings && set_text_settings);
  keelbox::TTextsett_rec32 ts{};
  get_text_settings(&ts);
  EXPECT_EQ(static_cast<uint32_t>(ts.lang.language), want_lcid);
  EXPECT_EQ(std::u16string(ts.lang.language_name), want_name);

  // A word list made in the default language and one made as English
  // (1033) are lists of one language when the locale's language is English.
  auto word_list = [&](const std::string& text, const std::string& lst) {
    engine.Get<int32_t(int32_t)>("SetCurrentTool")(0);
    engine.Get<int32_t()>("FreeFilesToProcess")();
    const std::string dir = texts;
    EXPECT_EQ(engine.Get<int32_t(const char16_t*)>("AddAFileToProcess")(
                  platform::FromUtf8(dir + "/" + text).c_str()),
              -1);
    EXPECT_EQ(engine.Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList")(0, 0, u""), -1);
    const std::u16string name = platform::FromUtf8(dir + "/" + lst + std::to_string(getpid()) + ".lst");
    EXPECT_EQ(engine.Get<int32_t(const char16_t*, int32_t, void*)>("SaveWordList")(name.c_str(), 4, nullptr),
              -1);
    return name;
  };
  auto key_words = [&](const std::u16string& study, const std::u16string& reference) {
    engine.Get<int32_t(int32_t)>("SetCurrentTool")(2);
    return engine.Get<uint32_t(int32_t, int32_t, const char16_t*, const char16_t*)>("ComputeKeyWords")(
        0, 0, study.c_str(), reference.c_str());
  };
  const std::u16string study = word_list("study.txt", "study");
  ts.lang.language = 0x0409;
  set_text_settings(&ts);
  const std::u16string reference = word_list("reference.txt", "english_reference");
  if (want_lcid == 0x0409 || want_lcid == 0x0809) {
    EXPECT_EQ(key_words(study, reference), 0xFFFFu);
  }

  // The invariant language chosen as the text language stays so.
  ts.lang.language = 0x7F;
  EXPECT_TRUE(set_text_settings(&ts));
  keelbox::TTextsett_rec32 chosen{};
  get_text_settings(&chosen);
  EXPECT_EQ(chosen.lang.language, 0x7F);
  engine.Close();
  store.Close();
}

}  // namespace
