// Exports made to fail at every step that changes the disk: the n-th write,
// flush, rename or link through the platform's Env, or a disk that fills up;
// and snapshots of a folder (bytes, and the inode behind each name) to check
// that a failure changed nothing.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/cvm/staged_files.h"
#include "platform/env.h"

namespace cv_test {

namespace fs = std::filesystem;

// A set's lock file (".<stem>.cvlock~"): it holds nothing, stays once made
// and is no part of what a user has, so the snapshots below leave it out.
inline bool IsALockFile(const fs::path& p) { return p.filename().string().ends_with(cv::kLockTag); }

// Every file under a folder (names relative to it) with its bytes.
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (IsALockFile(e.path())) continue;
    std::string& bytes = files[fs::relative(e.path(), dir).string()];
    if (e.is_directory()) {
      bytes = "<folder>";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

// Every name under a folder with the inode it names (a symbolic link's
// own): a file replaced, even by one of the same bytes, shows as changed.
inline std::map<std::string, uint64_t> Inodes(const fs::path& dir, const fs::path& under = {}) {
  std::map<std::string, uint64_t> inodes;
  for (const auto& e : fs::directory_iterator(dir / under)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    const fs::path name = under / e.path().filename();
    inodes[name.string()] = st.st_ino;
    if (S_ISDIR(st.st_mode)) inodes.merge(Inodes(dir, name));
  }
  return inodes;
}

// The names whose presence or value (bytes, inode) differ between two
// snapshots.
template <typename Value>
std::string Differences(const std::map<std::string, Value>& a, const std::map<std::string, Value>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end())
      out += " gone: " + name;
    else if (it->second != bytes)
      out += " changed: " + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += " new: " + name;
  return out;
}

// Every entry under a folder (hidden ones too) with its bytes and inode
// number, so that a file written again with the same bytes shows; a missing
// folder has no entry.
struct FileState {
  std::string bytes;
  uint64_t inode = 0;
  bool operator==(const FileState&) const = default;
};
using FolderState = std::map<std::string, FileState>;
inline FolderState StateOf(const fs::path& dir) {
  FolderState m;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (IsALockFile(e.path())) continue;
    FileState& x = m[fs::relative(e.path(), dir).string()];
    struct stat st;
    if (::lstat(e.path().c_str(), &st) == 0) x.inode = st.st_ino;
    if (e.is_directory()) {
      x.bytes = "<folder>";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    x.bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  return m;
}
// The names that are gone, new, changed in their bytes or replaced (the same
// bytes in another inode) from one state to the other.
inline std::string Changes(const FolderState& a, const FolderState& b) {
  std::string out;
  for (const auto& [name, x] : a) {
    auto it = b.find(name);
    if (it == b.end())
      out += " gone: " + name;
    else if (it->second.bytes != x.bytes)
      out += " changed: " + name;
    else if (it->second.inode != x.inode)
      out += " replaced: " + name;
  }
  for (const auto& [name, x] : b)
    if (!a.count(name)) out += " new: " + name;
  return out;
}

using FaultField = std::atomic<int64_t> platform::FaultyEnv::*;
struct FaultKind {
  const char* what;
  FaultField at;
};
inline const FaultKind kFaultKinds[] = {{"write", &platform::FaultyEnv::fail_write_at},
                                        {"sync", &platform::FaultyEnv::fail_sync_at},
                                        {"rename", &platform::FaultyEnv::fail_rename_at},
                                        {"link", &platform::FaultyEnv::fail_link_at}};

// Runs `run` with the n-th call of each kind failing, n = 1, 2, ... (every n
// up to 32, then steps of an eighth, so that long saves stay quick) until a
// run meets no failure (then `succeeded` is called); `check` gets the answer
// of each failed run. Writes and flushes fail from the n-th on, as on a full
// disk; a rename fails once. Then with a disk that fills after `disk_steps`
// byte counts.
inline void ForEachFailure(const std::function<int32_t()>& run,
                           const std::function<void(int32_t, const std::string&)>& check,
                           const std::vector<int64_t>& disk_steps, const std::function<void()>& succeeded) {
  for (const FaultKind& k : kFaultKinds) {
    for (int64_t n = 1; n < 1000000; n += n < 32 ? 1 : n / 8) {
      platform::FaultyEnv env;
      (env.*k.at) = n;
      env.keep_failing = k.at != &platform::FaultyEnv::fail_rename_at;
      int32_t answer;
      {
        platform::InstalledEnv installed(env);
        answer = run();
      }
      if (env.failures == 0) {
        EXPECT_EQ(answer, -1) << k.what << " " << n;
        succeeded();
        break;
      }
      check(answer, std::string(k.what) + " " + std::to_string(n));
      if (::testing::Test::HasFailure()) return;
    }
  }
  for (const int64_t room : disk_steps) {
    platform::FaultyEnv env;
    env.disk_bytes = room;
    int32_t answer;
    {
      platform::InstalledEnv installed(env);
      answer = run();
    }
    if (env.failures == 0) {
      succeeded();
      continue;
    }
    check(answer, "disk full after " + std::to_string(room));
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace cv_test
