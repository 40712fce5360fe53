// What a test changes in its process, undone when it ends: an environment
// variable, a private temporary folder, and a private name space for the
// shared-memory blocks. One set of helpers for every test program.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/utf.h"

namespace cv_test {

// Sets an environment variable (unsets it for a null value) for the life of
// the object; the earlier value, or its absence, comes back at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // A new value for the rest of the object's life.
  void Set(const char* value) {
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Where temporary folders are made: $TMPDIR when it is an absolute path, else
// the test framework's temporary folder. Always ends in '/'.
inline std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = tmp && *tmp == '/' ? tmp : ::testing::TempDir();
  if (root.empty() || root.back() != '/') root += '/';
  return root;
}

// A folder of its own under TempRoot (made with mkdtemp, so never shared with
// another test or run), removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(std::string_view tag = "cv") {
    std::string templ = TempRoot() + std::string(tag) + "-XXXXXX";
    if (mkdtemp(templ.data())) path_ = templ;
    EXPECT_FALSE(path_.empty()) << "cannot make a temporary folder under " << TempRoot();
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::u16string u16() const { return platform::FromUtf8(path_); }
  // The full path of a name inside the folder.
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes a file (making its folders); returns its full path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path full = File(name);
    std::error_code ec;
    std::filesystem::create_directories(full.parent_path(), ec);
    std::ofstream out(full, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << full;
    return full.string();
  }

 private:
  std::string path_;
};

// Shared-memory blocks under a prefix of this process's own ("<tag>_<pid>_"),
// so a test never touches a real block nor another test program's. At the end
// the named blocks are removed and the earlier prefix comes back. Processes
// forked meanwhile inherit the prefix.
class PrivateSharedMemory {
 public:
  explicit PrivateSharedMemory(std::string_view tag,
                               std::vector<std::string> names = {"Corvantis Toolsfixed"})
      : names_(std::move(names)), old_prefix_(platform::SharedMemoryPrefix()) {
    prefix_ = std::string(tag) + "_" + std::to_string(getpid()) + "_";
    platform::SetSharedMemoryPrefix(prefix_);
  }
  ~PrivateSharedMemory() {
    // Removed under this object's prefix, whatever a test set meanwhile.
    platform::SetSharedMemoryPrefix(prefix_);
    for (const auto& name : names_) platform::SharedMemory::Remove(name);
    platform::SetSharedMemoryPrefix(old_prefix_);
  }
  PrivateSharedMemory(const PrivateSharedMemory&) = delete;
  PrivateSharedMemory& operator=(const PrivateSharedMemory&) = delete;

  const std::string& prefix() const { return prefix_; }

 private:
  std::vector<std::string> names_;
  std::string old_prefix_;
  std::string prefix_;
};

}  // namespace cv_test
