// Sharing of the block: load state, two processes, mapping again, accessors
// before any mapping, and the unload log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "tests/support/keelbox_test_fixture.h"
#include "tests/support/rerun.h"

namespace {

using keelbox_test::KeelboxTest;

// Runs this test program again with one test selected and an environment
// variable set; returns its exit status.
int RunChild(const std::string& filter, const std::string& env) {
  // The child gets this process's whole environment plus one extra NAME=value entry. That entry
  // stops the child-only tests from skipping, and variables set here, such as the unload prefix,
  // reach the child too.
  std::vector<std::string> env_strings = cv_test::ThisEnvironment();
  env_strings.push_back(env);
  return cv_test::RunThisTestProgram(filter, std::move(env_strings));
}

TEST(KeelboxLoad, CurrentToolIs17AtLoad) { EXPECT_EQ(rt::current_tool_var(), 17); }

// Runs only in a child process that has not mapped the block.
TEST(KeelboxUnmappedChild, AccessorsReturnNothingAndWriteNothing) {
  const char* mode = std::getenv("KB_UNMAPPED_CHILD");
  if (!mode) GTEST_SKIP();
  // In "never" mode no setup is called at all. In "failed" mode the 300-character prefix makes the
  // mapping fail. Both modes must behave the same.
  if (std::string(mode) == "failed") {
    // A mapping that cannot be made (the name is too long) leaves nothing mapped.
    platform::SetSharedMemoryPrefix(std::string(300, 'x'));
    SetupKeelboxSharing();
  }
  // Every call below runs with no mapping: setters must report false, and getters must give 0 or
  // null rather than touch memory.
  EXPECT_FALSE(SetAutoSaveMinutes(5));
  EXPECT_EQ(GetAutoSaveMinutes(), 0);
  EXPECT_FALSE(SetLogging(1));
  EXPECT_FALSE(SetConcordParam(1));
  EXPECT_FALSE(SetUseUserFilter(1, 0));
  EXPECT_FALSE(SetTempPathFolder(u"/x"));
  EXPECT_EQ(GetTempPathFolder(), nullptr);
  EXPECT_EQ(GetDefaultTextSpecs(), nullptr);
  EXPECT_EQ(GetThisTextFileWanted(), 0);
  EXPECT_EQ(GetBaseHeadingsWidth(7), 0);
  EXPECT_EQ(GetDefaultColumnVisible(20, 0), 0);
  char16_t buffer[8] = {u'z', 0};
  EXPECT_EQ(GetPrefixFname(buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  TGeneralPlotSettings plot;
  // Filling the storage with 0x42 makes any write by GetPlotSettings or GetChosenTextFiles
  // visible; both must leave the caller's storage as it was.
  std::memset(&plot, 0x42, sizeof plot);
  GetPlotSettings(&plot);
  EXPECT_EQ(plot.value12, 0x42424242) << "caller's storage untouched";
  EXPECT_FALSE(SetPlotSettings(&plot));
  TChosenTextFileRec chosen;
  std::memset(&chosen, 0x42, sizeof chosen);
  GetChosenTextFiles(12, &chosen);
  EXPECT_EQ(chosen.value, 0x42424242);
  SetCallingTool(3);
  SetNewWnd(1, 5);
  UnSetWnd(1, 5);
  IncTimesEndOfTextHeaderCut();
  EXPECT_EQ(GetCallingTool(), 0);
}

TEST(KeelboxSharing, AccessorsBeforeMappingReturnNothing) {
  const cv_test::PrivateSharedMemory names(keelbox_test::kTestTag);
  EXPECT_EQ(RunChild("KeelboxUnmappedChild.*", "KB_UNMAPPED_CHILD=never"), 0);
  EXPECT_EQ(RunChild("KeelboxUnmappedChild.*", "KB_UNMAPPED_CHILD=failed"), 0);
}

// Runs only in a child process: maps the block with logging on, then exits.
TEST(KeelboxUnloadChild, MapsAndExits) {
  const char* log = std::getenv("KB_UNLOAD_LOG");
  if (!log) GTEST_SKIP();
  platform::SetSharedMemoryPrefix(std::string(std::getenv("KB_UNLOAD_PREFIX")));
  rt::SetLogFilename(platform::FromUtf8(log));
  rt::SetLoggingSwitch(true);
  SetupKeelboxSharing();
  // A successful write shows the mapping exists. The log lines under test are written when this
  // process ends and the store unloads.
  ASSERT_TRUE(SetTempLongint(1)) << "mapped";
}

TEST(KeelboxSharing, UnloadWritesItsLogLinesInOrder) {
  const cv_test::TempFolder folder("kb_unload");
  const std::string log = folder.File("unload.log");
  std::ofstream(log).close();  // logging appends only to an existing file
  const cv_test::PrivateSharedMemory names("kbtest_unload");
  {
    // The variable is set only within this block, and RunChild copies the environment at call
    // time, so the child inherits the prefix.
    const cv_test::ScopedEnv prefix("KB_UNLOAD_PREFIX", names.prefix().c_str());
    ASSERT_EQ(RunChild("KeelboxUnloadChild.*", "KB_UNLOAD_LOG=" + log), 0);
  }
  std::ifstream in(log);
  std::stringstream all;
  all << in.rdbuf();
  // The file must match exactly: the three unload lines in order, the third ending in \r\n, then
  // 50 asterisks.
  const std::string expected =
      "unloading keelboxShareUnit1\n"
      "closing keelbox share, \n"
      "quitting exception_handling_unit\r\n" +
      std::string(50, '*') + "\n";
  EXPECT_EQ(all.str(), expected);
}

using KeelboxShared = KeelboxTest;

TEST_F(KeelboxShared, TwoProcessesSeeEachOthersWritesAtOnce) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child waits on the pipe until the parent has written 17, so reading 17 proves the write
  // crossed processes. ok also requires the Open by name to succeed.
  if (pid == 0) {
    // The child maps the block on its own, as another program of the suite would.
    char c;
    bool ok = read(to_child[0], &c, 1) == 1;
    auto own = platform::SharedMemory::Open(keelbox::kBlockName, keelbox::kBlockSize);
    ok = ok && own && GetAutoSaveMinutes() == 17;
    ok = ok && SetTempPathFolder(u"/from/child");
    c = ok ? 'y' : 'n';
    (void)!write(to_parent[1], &c, 1);
    // _exit skips the forked copy's gtest and static teardown, so only the parent reports results;
    // the child's verdict comes back as 'y' or 'n'.
    _exit(0);
  }
  EXPECT_TRUE(SetAutoSaveMinutes(17));
  char c = 'g';
  ASSERT_EQ(write(to_child[1], &c, 1), 1);
  ASSERT_EQ(read(to_parent[0], &c, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(std::u16string(GetTempPathFolder()), u"/from/child");
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

TEST_F(KeelboxShared, TwoSeparateProgramsShareTheBlock) {
  // A fresh process (not a fork) that maps the block by name and writes.
  EXPECT_TRUE(SetTempLongint(1234));
  // The fresh process gets this suite's prefix and opens the same block by name. It must read 1234
  // and leave 4321 for the parent.
  EXPECT_EQ(RunChild("KeelboxPeerChild.*", "KB_PEER_PREFIX=" + keelbox_test::TestPrefix()), 0);
  EXPECT_EQ(GetKeyboardChoice(), 4321);
}

TEST(KeelboxPeerChild, ReadsAndWrites) {
  const char* prefix = std::getenv("KB_PEER_PREFIX");
  if (!prefix) GTEST_SKIP();
  platform::SetSharedMemoryPrefix(prefix);
  SetupKeelboxSharing();
  EXPECT_EQ(GetTempLongint(), 1234);
  EXPECT_TRUE(SetKeyboardChoice(4321));
}

TEST_F(KeelboxShared, MappingAgainKeepsEarlierPointersValid) {
  SetHelpfilename(u"help.chm");
  const char16_t* before = GetHelpfilename();
  // Mapping a second time gives a new view without unmapping the first, so pointers taken earlier
  // stay readable and see later writes.
  SetupKeelboxSharing();
  const char16_t* after = GetHelpfilename();
  EXPECT_NE(before, after) << "a new view";
  EXPECT_EQ(std::u16string(before), u"help.chm") << "the old view is still mapped";
  SetHelpfilename(u"other.chm");
  EXPECT_EQ(std::u16string(before), u"other.chm") << "both views show the same memory";
  EXPECT_EQ(std::u16string(after), u"other.chm");
}

TEST_F(KeelboxShared, FailedMappingKeepsTheOneThatWorkedAndIsLogged) {
  const cv_test::TempFolder folder("kb_mapfail");
  const std::string log = folder.File("mapfail.log");
  std::ofstream(log).close();
  const std::u16string saved_log = rt::GetLogFilename();
  rt::SetLogFilename(platform::FromUtf8(log));
  rt::SetLoggingSwitch(true);
  // 55 is written through the working mapping before the failing attempt, so reading it afterwards
  // proves the old mapping survived.
  EXPECT_TRUE(SetTempLongint(55));
  platform::SetSharedMemoryPrefix(keelbox_test::TestPrefix() + std::string(300, 'x'));  // name too long
  const std::string failed_name = platform::SharedMemoryPosixName(keelbox::kBlockName);
  SetupKeelboxSharing();
  // The prefix and logging are restored before any check, so later tests and the suite's teardown
  // use the normal block name.
  platform::SetSharedMemoryPrefix(keelbox_test::TestPrefix());
  rt::SetLoggingSwitch(false);
  rt::SetLogFilename(saved_log);
  std::ifstream in(log);
  std::stringstream all;
  all << in.rdbuf();
  // rfind at position 0 returning 0 means the log starts with this text, whatever error detail
  // follows the name.
  EXPECT_EQ(all.str().rfind("cannot map the settings block: " + failed_name + ": ", 0), 0u) << all.str();
  EXPECT_EQ(GetTempLongint(), 55);
  EXPECT_TRUE(SetTempLongint(56));
  int32_t raw;
  // The write of 56 must appear in the fixture's own raw view at this offset, which shows the
  // store still writes the block the fixture mapped.
  std::memcpy(&raw, Raw() + 86056, 4);
  EXPECT_EQ(raw, 56);
}

}  // namespace
