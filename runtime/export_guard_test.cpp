/*
 * Tests GuardedExport and GuardedExportVoid against a fresh temporary log: every kind of thrown
 * value becomes the failure value, the last error and one log line; successful bodies leave no
 * trace; with the log off only the last error is kept; and the fault hook hits only the exact
 * export name.
 */
#include "runtime/export_guard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/utf.h"
#include "runtime/logging.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, so line ends are compared exactly.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ExportGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, which is why the template is a mutable string that is
    // read back after the call.
    std::string tmpl = (fs::temp_directory_path() / "cvguardXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    log_ = dir_ / "log.txt";
    // Creates the log empty, so ReadAll sees "" when nothing was written.
    std::ofstream(log_).flush();
    old_switch_ = rt::LoggingSwitch();
    old_name_ = rt::GetLogFilename();
    rt::SetLogFilename(platform::FromUtf8(log_.string()));
    rt::SetLoggingSwitch(true);
    // Clears any error left by earlier tests, so each test starts with an empty last error.
    rt::ClearLastExportError();
  }
  void TearDown() override {
    // Turns off any fault hook so it cannot hit exports in later tests.
    rt::SetExportFaultForTesting("");
    rt::ClearLastExportError();
    rt::SetLoggingSwitch(old_switch_);
    rt::SetLogFilename(old_name_);
    fs::remove_all(dir_);
  }
  fs::path dir_, log_;
  bool old_switch_ = false;
  std::u16string old_name_;
};

struct ThrowCase {
  const char* name;
  std::function<void()> thrower;
  // Null means the text comes from the library (the message of std::out_of_range), so only a
  // non-empty text after the prefix is checked.
  const char* text;  // expected after "<export>: "
};

// Whatever the body throws, the caller gets the failure value, the last error
// names the export and the exception, and the log holds the same line.
TEST_F(ExportGuardTest, AnythingThrownGivesTheFailureValueAndIsLoggedAndKept) {
  const ThrowCase cases[] = {
      {"runtime_error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"out_of_range", [] { std::string().at(3); }, nullptr},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"int", [] { throw 42; }, "unknown exception"},
      {"empty what", [] { throw std::runtime_error(""); }, "unknown exception"},
  };
  std::string expected_log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t r = rt::GuardedExport("SomeExport", int32_t{-7}, [&]() -> int32_t {
      c.thrower();
      return 1;
    });
    EXPECT_EQ(r, -7);
    const std::string last = platform::ToUtf8(rt::LastExportError());
    // rfind at position 0 checks that the text starts with the prefix.
    ASSERT_EQ(last.rfind("SomeExport: ", 0), 0u) << last;
    if (c.text) {
      EXPECT_EQ(last, std::string("SomeExport: ") + c.text);
    } else
      EXPECT_GT(last.size(), std::string("SomeExport: ").size());
    // Each failure adds "exception in " plus the same text as the last error, one line per guarded
    // call, so the log must end holding ten lines in this order.
    expected_log += "exception in " + last + "\n";

    bool ran_after = false;
    EXPECT_FALSE(rt::GuardedExportVoid("VoidExport", [&] {
      c.thrower();
      ran_after = true;
    }));
    EXPECT_FALSE(ran_after);
    EXPECT_EQ(platform::ToUtf8(rt::LastExportError()).rfind("VoidExport: ", 0), 0u);
    expected_log += "exception in " + platform::ToUtf8(rt::LastExportError()) + "\n";
  }
  EXPECT_EQ(ReadAll(log_), expected_log);
}

TEST_F(ExportGuardTest, ASuccessfulBodyAnswersItsOwnResultAndLeavesNoTrace) {
  EXPECT_EQ(rt::GuardedExport("Ok", int32_t{0}, [] { return int32_t{-1}; }), -1);
  const char16_t* p = rt::GuardedExport<const char16_t*>("Ok", nullptr, [] { return u"x"; });
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], u'x');
  EXPECT_TRUE(rt::GuardedExportVoid("Ok", [] {}));
  EXPECT_EQ(rt::LastExportError(), u"");
  EXPECT_EQ(ReadAll(log_), "");

  // An earlier failure stays readable after later successful calls.
  rt::GuardedExport("Bad", false, []() -> bool { throw std::logic_error("first"); });
  EXPECT_TRUE(rt::GuardedExport("Ok", false, [] { return true; }));
  EXPECT_EQ(rt::LastExportError(), u"Bad: first");
}

TEST_F(ExportGuardTest, WithTheLogOffTheErrorIsKeptButNothingIsWritten) {
  rt::SetLoggingSwitch(false);
  EXPECT_EQ(rt::GuardedExport("Quiet", 5, []() -> int { throw std::runtime_error("no log"); }), 5);
  EXPECT_EQ(rt::LastExportError(), u"Quiet: no log");
  EXPECT_EQ(ReadAll(log_), "");
}

// The test hook makes exactly the named body throw, before it runs.
TEST_F(ExportGuardTest, TheFaultHookHitsOnlyTheNamedExport) {
  rt::SetExportFaultForTesting("Target");
  int runs = 0;
  auto body = [&] {
    ++runs;
    return 1;
  };
  EXPECT_EQ(rt::GuardedExport("Other", 0, body), 1);
  // Names that are a prefix or an extension of "Target" run normally, because the fault matches
  // only on exact string equality.
  EXPECT_EQ(rt::GuardedExport("Targe", 0, body), 1);
  EXPECT_EQ(rt::GuardedExport("Target2", 0, body), 1);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(rt::LastExportError(), u"");
  EXPECT_EQ(rt::GuardedExport("Target", 0, body), 0);
  // runs stays 3 because the fault throws before the body is called.
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(rt::LastExportError(), u"Target: fault set for testing");
  rt::SetExportFaultForTesting("");
  // An empty name clears the fault, so the body runs again and answers 1.
  EXPECT_EQ(rt::GuardedExport("Target", 0, body), 1);
}

}  // namespace
