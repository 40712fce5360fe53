/*
 * Checks that the log takes lines only while the switch is on and its name is an existing regular
 * file, and that it appends without ever creating the file. The switch and the name are
 * process-wide, so the fixture saves both in SetUp, starts each test with the switch off and the
 * name cleared, and restores both in TearDown so other tests see what they set.
 */
#include "runtime/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/utf.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_switch_ = rt::LoggingSwitch();
    saved_name_ = rt::GetLogFilename();
    rt::SetLoggingSwitch(false);
    rt::SetLogFilename(u"");
  }
  void TearDown() override {
    rt::SetLoggingSwitch(saved_switch_);
    rt::SetLogFilename(saved_name_);
  }
  void UseLog(const fs::path& p) { rt::SetLogFilename(platform::FromUtf8(p.string())); }
  const cv_test::TempFolder folder_{"cvlogtest"};
  const fs::path dir_ = folder_.path();
  bool saved_switch_ = false;
  std::u16string saved_name_;
};

TEST_F(LoggingTest, OnOnlyWhenSwitchedOnAndTheFileExists) {
  const fs::path log = dir_ / "log.txt";
  UseLog(log);
  EXPECT_EQ(rt::GetLogFilename(), platform::FromUtf8(log.string()));
  rt::SetLoggingSwitch(true);
  EXPECT_FALSE(rt::global_keeping_log());
  // Refused because the file does not exist yet: AddToLogFile only appends to an existing file.
  EXPECT_FALSE(rt::AddToLogFile(u"never created"));
  EXPECT_FALSE(fs::exists(log)) << "the log file is never created";

  // Creating the file is the only change, and it alone turns logging on.
  std::ofstream(log) << "old\n";
  EXPECT_TRUE(rt::global_keeping_log());
  EXPECT_TRUE(rt::AddToLogFile(u"caf\u00E9"));
  EXPECT_TRUE(rt::AddToLogFile(std::string_view("second")));
  // Each line is converted to UTF-8 and gets its own newline, after the old content.
  EXPECT_EQ(ReadAll(log), "old\ncaf\xC3\xA9\nsecond\n") << "appended, UTF-8, one line each";

  rt::SetLoggingSwitch(false);
  EXPECT_FALSE(rt::global_keeping_log());
  EXPECT_FALSE(rt::AddToLogFile(u"switched off"));
  EXPECT_EQ(ReadAll(log), "old\ncaf\xC3\xA9\nsecond\n");
}

TEST_F(LoggingTest, OnlyARegularFileReceivesLines) {
  rt::SetLoggingSwitch(true);
  // A folder.
  UseLog(dir_);
  EXPECT_FALSE(rt::global_keeping_log());
  EXPECT_FALSE(rt::AddToLogFile(u"x"));

  // A symbolic link to a regular file is not followed.
  const fs::path target = dir_ / "target.txt";
  std::ofstream(target) << "target\n";
  const fs::path link = dir_ / "link.txt";
  fs::create_symlink(target, link);
  UseLog(link);
  EXPECT_FALSE(rt::AddToLogFile(u"through the link"));
  EXPECT_EQ(ReadAll(target), "target\n");

  // A named pipe without a reader neither blocks nor receives anything.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  UseLog(fifo);
  alarm(10);  // a blocking open would hang here
  EXPECT_FALSE(rt::AddToLogFile(u"into the pipe"));
  alarm(0);
  // A pipe is not a regular file, so it does not count as keeping a log even though the path
  // exists.
  EXPECT_FALSE(rt::global_keeping_log());
}

}  // namespace
