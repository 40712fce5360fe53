// Support for the settings-file tests: the store mapped once per test process
// under a private shared-memory prefix (never the real block), a raw view of
// the same block, a scratch folder, and a recording dialog hook.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace ini_test {

// A gtest environment that maps the store once for the whole test process and removes its block at
// the end.
class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id in the prefix keeps concurrent test processes, and the store outside the
    // tests, off each other's block.
    platform::SetSharedMemoryPrefix("initest_" + std::to_string(getpid()) + "_");
    SetupKeelboxSharing();
    // A second, raw mapping of the same block lets tests read the bytes the store wrote.
    raw_ = platform::SharedMemory::Open(keelbox::kBlockName, keelbox::kBlockSize);
    ASSERT_NE(raw_, nullptr);
  }
  void TearDown() override {
    // The block is removed before the raw view is dropped.
    platform::SharedMemory::Remove(keelbox::kBlockName);
    raw_.reset();
  }
  // Valid only between SetUp and TearDown; `raw_` is null before and after.
  static uint8_t* Raw() { return static_cast<uint8_t*>(raw_->data()); }

 private:
  static inline std::unique_ptr<platform::SharedMemory> raw_;
};

inline uint8_t* Raw() { return StoreEnvironment::Raw(); }
inline keelbox::TKeelboxBlock& Block() { return *reinterpret_cast<keelbox::TKeelboxBlock*>(Raw()); }
// A copy of the whole block, for comparing state before and after a call.
inline std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(Raw(), Raw() + keelbox::kBlockSize); }

// memcpy reads a value at any byte offset without alignment or aliasing trouble.
template <class T>
T At(size_t offset) {
  T v;
  std::memcpy(&v, Raw() + offset, sizeof v);
  return v;
}
// Reads UTF-16 text of at most `capacity` units, stopping at the first zero unit.
inline std::u16string TextAt(size_t offset, size_t capacity) {
  std::u16string s;
  for (size_t i = 0; i < capacity; ++i) {
    const char16_t c = At<char16_t>(offset + 2 * i);
    if (!c) break;
    s += c;
  }
  return s;
}

// A fresh scratch folder per test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The per-process counter gives each folder of one run its own name.
    static int counter = 0;
    path_ = "/tmp/ini_settings_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    platform::ForceDirectories(path_);
  }
  ~ScratchFolder() { Remove(path_); }
  const std::string& path() const { return path_; }
  std::u16string u16() const { return platform::FromUtf8(path_); }
  // Parent folders of `name` are made first; returns the full path written.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string full = path_ + "/" + name;
    platform::ForceDirectories(platform::ExtractFileDir(full));
    EXPECT_TRUE(platform::WriteFileAtomically(full, bytes));
    return full;
  }
  static std::string Read(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }

 private:
  static void Remove(const std::string& path) {
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(path, entries))
      for (const auto& e : entries) {
        const std::string child = path + "/" + e.name;
        // Symlinked folders are deleted as links, not descended into, so removal stays inside the
        // scratch folder.
        if (e.is_directory && !e.is_symlink)
          Remove(child);
        else
          platform::DeleteFile(child);
      }
    platform::RemoveFolder(path);
  }
  std::string path_;
};

// Answers dialogs from a list (then `fallback`) and counts them.
class DialogRecorder {
 public:
  explicit DialogRecorder(std::vector<platform::DialogAnswer> answers = {},
                          platform::DialogAnswer fallback = platform::DialogAnswer::No)
      : answers_(std::move(answers)), fallback_(fallback) {
    // Each dialog is recorded, then answered by the next listed answer or, once those run out, by
    // the fallback.
    platform::SetDialogHook([this](const platform::DialogCall& call) {
      calls.push_back(call);
      if (next_ < answers_.size()) return answers_[next_++];
      return fallback_;
    });
  }
  // An inner recorder replaces an outer one's hook, and this destructor leaves no hook installed
  // at all.
  ~DialogRecorder() { platform::SetDialogHook({}); }
  std::vector<platform::DialogCall> calls;

 private:
  std::vector<platform::DialogAnswer> answers_;
  platform::DialogAnswer fallback_;
  size_t next_ = 0;
};

}  // namespace ini_test
