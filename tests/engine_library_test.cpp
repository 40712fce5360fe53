// The engine library as a host drives it: loaded with dlopen, called through
// its exports, unloaded with dlclose. Each scenario runs in a child process of
// its own, so that start-up and shutdown run afresh on a block of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"

namespace {

namespace fs = std::filesystem;

const char* const kExports[] = {
    "FreeupEverything", "GetKeyWordlistCount", "GetKeyWordDetails", "SaveKeyWordList", "ComputeKeyWords",
    "FreeUpKeywords", "GetSavedKeyWordlistFilename", "GetReferenceCorpusFilename", "SaveWordList",
    "ComputeWordListClusters", "ComputeWordListIndex", "ComputeAndSaveIndexMovingWindow", "ComputeWordList",
    "GetWordListDetails", "GetWordlistCount", "GetSavedWordlistIndexMovingWindowFilename",
    "GetSavedWordlistIndexFilename", "GetSavedWordlistFilename", "FreeUpWordlist",
    "ComputeAndSaveCollocatesForWholeWordList", "GetSavedConcordanceFilename", "SaveConcordance",
    "ConcordanceLine", "ComputeConcordanceHits", "ComputeConcordance", "ComputeConcordances",
    "SetConcordanceCount", "GetCollocateCount", "GetCollocateDetails", "GetConcordanceCount",
    "LoadSearchWordsFromFile", "SetupSearchWords", "ClearSearchWords", "AddASearchWord", "FreeUpConc",
    "GetFilesToProcessCount", "GetAFileToProcess", "AddAllFiles", "AddAFileToProcess", "FreeFilesToProcess",
    "StopProcessing", "SetProgressShowProc", "SetProgressBarPositionProc", "SetCurrentTool",
    "SetProcessMessages", "ReadSettingsAndSetupWindowMessaging",
};

std::string LibPath(const char* name) { return std::string(CV_LIB_DIR) + "/" + name; }

// Runs `body` in a child process; the test fails when the child does.
void InChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class Library {
 public:
  explicit Library(const char* name) : handle_(dlopen(LibPath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() { Close(); }
  void Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }
  bool ok() const { return handle_ != nullptr; }
  template <typename F>
  F* Get(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

// Every child maps a block of its own.
void UseOwnBlock(const std::string& tag) {
  platform::SetSharedMemoryPrefix("cvengine_" + std::to_string(getpid()) + "_" + tag + "_");
}

void RemoveOwnBlock() { platform::SharedMemory::Remove("Corvantis Toolsfixed"); }

class EngineLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("engine_library_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(EngineLibraryTest, ExportsExactlyItsFortySixNames) {
  InChild([&] {
    UseOwnBlock("names");
    Library engine("libCV8_General_API_DLL.so");
    ASSERT_TRUE(engine.ok()) << dlerror();
    for (const char* name : kExports) EXPECT_NE(engine.Get<void>(name), nullptr) << name;
    engine.Close();
    RemoveOwnBlock();
  });
  // Nothing else is exported: the dynamic symbol table holds the 46 names alone.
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

TEST_F(EngineLibraryTest, DefaultsOnlyForTheShellWithoutAShellWindow) {
  struct Case {
    const char* tool;
    uint16_t divisions;
  };
  for (const Case c : {Case{"16", 8}, Case{"0", 0}}) {
    InChild([&] {
      UseOwnBlock(std::string("defaults") + c.tool);
      setenv("CORVANTIS_TOOL", c.tool, 1);
      Library engine("libCV8_General_API_DLL.so");
      ASSERT_TRUE(engine.ok()) << dlerror();
      Library store("libKeelbox8.so");
      auto divisions = store.Get<uint16_t()>("GetWordListDispersionDivisions");
      ASSERT_NE(divisions, nullptr);
      EXPECT_EQ(divisions(), c.divisions) << "tool " << c.tool;
      store.Close();
      engine.Close();
      RemoveOwnBlock();
    });
  }
}

TEST_F(EngineLibraryTest, UnloadWritesItsQuitLinesInOrderAndLeavesOtherToolsCounts) {
  const std::string log = (root_ / "engine.log").string();
  std::ofstream(log).close();
  InChild([&] {
    UseOwnBlock("unload");
    setenv("CORVANTIS_TOOL", "3", 1);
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
    engine.Close();
    // The block outlives this process's mapping: map it again.
    Library store("libKeelbox8.so");
    store.Get<void()>("SetupKeelboxSharing")();
    EXPECT_EQ(store.Get<int32_t(uint8_t)>("GetToolsOpen")(5), 2);
    store.Close();
    RemoveOwnBlock();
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
  for (const auto& l : lines) corvan_minimal |= l.find("quit corvan_minimal") != std::string::npos &&
                                                l.find("progress") == std::string::npos;
  EXPECT_TRUE(corvan_minimal);
}

TEST_F(EngineLibraryTest, SetupReadsTheSettingsFileAndRegistersTheShell) {
  std::ofstream(root_ / "controller.ini") << "[WORDLIST]\r\ndispersion divisions=5\r\n";
  InChild([&] {
    UseOwnBlock("settings");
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
    RemoveOwnBlock();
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
  InChild([&] {
    UseOwnBlock("host");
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
    EXPECT_EQ(names, (std::vector<std::u16string>{folder + u"/a.txt", folder + u"/b.txt", folder + u"/sub/c.txt"}));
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
    EXPECT_EQ(setup_sw(7), -1);
    EXPECT_EQ(add_sw(u"hello", 0), -1);
    EXPECT_EQ(add_sw(u"hello", 9), 0);
    EXPECT_EQ(clear_sw(0), -1);
    EXPECT_EQ(load_sw((platform::FromUtf8((root_ / "words.txt").string())).c_str(), 0), -1);

    // Computations not built yet answer failure; rows are all zero.
    EXPECT_EQ(compute(0, 0, u""), 0);
    std::vector<uint8_t> rec(20248, 0xAB);
    details(rec.data(), 0, 0);
    EXPECT_TRUE(std::all_of(rec.begin(), rec.begin() + 412, [](uint8_t b) { return b == 0; }));
    std::fill(rec.begin(), rec.end(), 0xAB);
    line(rec.data(), 0);
    EXPECT_TRUE(std::all_of(rec.begin(), rec.end(), [](uint8_t b) { return b == 0; }));

    engine.Close();
    RemoveOwnBlock();
  });
}

}  // namespace
