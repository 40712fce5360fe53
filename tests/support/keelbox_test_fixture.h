// Test fixture for the store's tests: a private settings block per test suite
// (never the real block), the store's mapping, and an independent raw view of
// the same block for checking bytes; every test starts on a zero block.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_memory.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/settings_block.h"

namespace keelbox_test {

inline constexpr const char kTestTag[] = "kbtest";
// The prefix of the fixture's block.
inline std::string TestPrefix() { return std::string(kTestTag) + "_" + std::to_string(getpid()) + "_"; }

class KeelboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    block_ = std::make_unique<cv_test::PrivateSettingsBlock>(kTestTag);
    ASSERT_NE(block_->Raw(), nullptr);
  }
  static void TearDownTestSuite() { block_.reset(); }
  void SetUp() override { std::memset(Raw(), 0, keelbox::kBlockSize); }

  static uint8_t* Raw() { return block_->Raw(); }
  static keelbox::TKeelboxBlock* RawBlock() { return reinterpret_cast<keelbox::TKeelboxBlock*>(Raw()); }
  static std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(Raw(), Raw() + keelbox::kBlockSize); }

  // Offsets of bytes that differ between two snapshots.
  static std::vector<size_t> ChangedBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<size_t> changed;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) changed.push_back(i);
    return changed;
  }

  // This suite's block, with a raw view of what the store maps.
  static inline std::unique_ptr<cv_test::PrivateSettingsBlock> block_;
};

}  // namespace keelbox_test
