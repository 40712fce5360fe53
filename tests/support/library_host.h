// Driving a built library as a host does: loaded with dlopen, called through
// its exports, each scenario in a child process of its own so that the
// library's start-up and shutdown run afresh.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace cv_test {

inline std::string LibPath(const char* name) { return std::string(CV_LIB_DIR) + "/" + name; }

// Runs `body` in a child process; the test fails when the child does. The
// child has a temporary root of its own (TMPDIR), so the engine's private
// temporary folder, and the files it keeps there, are never shared with
// tests running beside it.
inline void InChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const char* root = std::getenv("TMPDIR");
    std::string templ = std::string(root && root[0] == '/' ? root : "/tmp") + "/cvchild_XXXXXX";
    const bool own = mkdtemp(templ.data()) != nullptr;
    if (own) setenv("TMPDIR", templ.c_str(), 1);
    body();
    const bool failed = ::testing::Test::HasFailure();
    if (own) {
      std::error_code ec;
      std::filesystem::remove_all(templ, ec);
    }
    std::_Exit(failed ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A library loaded from the build's library folder.
class Library {
 public:
  explicit Library(const char* name) : handle_(dlopen(LibPath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() { Close(); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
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

}  // namespace cv_test
