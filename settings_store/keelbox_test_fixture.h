// Test fixture for the store's tests: a private shared-memory prefix per test
// process (never the real block), the store's mapping, and an independent raw
// view of the same block for checking bytes.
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

namespace keelbox_test {

inline std::string TestPrefix() { return "kbtest_" + std::to_string(getpid()) + "_"; }

class KeelboxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::SetSharedMemoryPrefix(TestPrefix());
    SetupKeelboxSharing();
    raw_map_ = platform::SharedMemory::Open(keelbox::kBlockName, keelbox::kBlockSize);
    ASSERT_NE(raw_map_, nullptr);
  }
  static void TearDownTestSuite() {
    platform::SharedMemory::Remove(keelbox::kBlockName);
    raw_map_.reset();
  }
  void SetUp() override { std::memset(Raw(), 0, keelbox::kBlockSize); }

  static uint8_t* Raw() { return static_cast<uint8_t*>(raw_map_->data()); }
  static keelbox::TKeelboxBlock* RawBlock() { return reinterpret_cast<keelbox::TKeelboxBlock*>(Raw()); }
  static std::vector<uint8_t> Snapshot() { return std::vector<uint8_t>(Raw(), Raw() + keelbox::kBlockSize); }

  // Offsets of bytes that differ between two snapshots.
  static std::vector<size_t> ChangedBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<size_t> changed;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) changed.push_back(i);
    return changed;
  }

  // This suite's raw view of the block the store maps.
  static inline std::unique_ptr<platform::SharedMemory> raw_map_;
};

}  // namespace keelbox_test
