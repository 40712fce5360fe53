// Runs the current test program again in a process of its own, for tests
// that need a fresh process (a library not yet loaded, a locale read anew).
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace cv_test {

// This process's environment, as "NAME=value" strings.
inline std::vector<std::string> ThisEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

// Runs this test program with only the tests `filter` selects, in the
// environment `env`; its exit status, or -1 when it did not run or exit.
inline int RunThisTestProgram(const std::string& filter, std::vector<std::string> env) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return -1;
  exe[n] = 0;
  std::string filter_arg = "--gtest_filter=" + filter;
  char* argv[] = {exe, filter_arg.data(), nullptr};
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cv_test
