// Support for the settings-file tests: the store mapped once per test process
// on a private settings block (never the real block), a raw view of the same
// block, a scratch folder, and a recording dialog hook.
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
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace ini_test {

class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    block_ = std::make_unique<cv_test::PrivateSettingsBlock>("initest");
    ASSERT_NE(block_->Raw(), nullptr);
  }
  void TearDown() override { block_.reset(); }
  static uint8_t* Raw() { return block_->Raw(); }

 private:
  static inline std::unique_ptr<cv_test::PrivateSettingsBlock> block_;
};

inline uint8_t* Raw() { return StoreEnvironment::Raw(); }
inline keelbox::TKeelboxBlock& Block() { return *reinterpret_cast<keelbox::TKeelboxBlock*>(Raw()); }
inline std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(Raw(), Raw() + keelbox::kBlockSize); }

template <class T>
T At(size_t offset) {
  T v;
  std::memcpy(&v, Raw() + offset, sizeof v);
  return v;
}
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
class ScratchFolder : public cv_test::TempFolder {
 public:
  ScratchFolder() : cv_test::TempFolder("ini_settings_test") {}
  static std::string Read(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }
};

// Answers dialogs from a list (then `fallback`) and counts them.
class DialogRecorder {
 public:
  explicit DialogRecorder(std::vector<platform::DialogAnswer> answers = {},
                          platform::DialogAnswer fallback = platform::DialogAnswer::No)
      : answers_(std::move(answers)), fallback_(fallback) {
    platform::SetDialogHook([this](const platform::DialogCall& call) {
      calls.push_back(call);
      if (next_ < answers_.size()) return answers_[next_++];
      return fallback_;
    });
  }
  ~DialogRecorder() { platform::SetDialogHook({}); }
  std::vector<platform::DialogCall> calls;

 private:
  std::vector<platform::DialogAnswer> answers_;
  platform::DialogAnswer fallback_;
  size_t next_ = 0;
};

}  // namespace ini_test
