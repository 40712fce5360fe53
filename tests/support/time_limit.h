// For tests of runs that a fault could make run for ever: the run goes in a
// child process given a time limit, so that a run that never ends fails its
// test instead of hanging the test program.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace cv_test {

// Runs `body` in a child process given `limit` to end: false, the child
// killed, when it does not. The child's own failures fail the test (the
// failures before the fork are the parent's alone).
inline bool EndsWithin(std::chrono::seconds limit, const std::function<void()>& body) {
  const pid_t pid = fork();
  EXPECT_GE(pid, 0);
  if (pid < 0) return false;
  if (pid == 0) {
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int before = result.total_part_count();
    body();
    bool failed = false;
    for (int i = before; i < result.total_part_count(); ++i)
      failed = failed || result.GetTestPartResult(i).failed();
    std::fflush(stdout);
    std::_Exit(failed ? 1 : 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return true;
}

}  // namespace cv_test
