// A private settings block for the word-list tests: a shared-memory prefix of
// this process (never the real block), mapped once and reset to defaults.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/shared_memory.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace wordlist_test {

class SettingsBlockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::SetSharedMemoryPrefix("wltest_" + std::to_string(getpid()) + "_");
    SetupKeelboxSharing();
    SetAllDefaults();
  }
  void TearDown() override { platform::SharedMemory::Remove(keelbox::kBlockName); }
};

// Registers the environment once per test program.
inline bool RegisterSettingsBlock() {
  static bool done = (::testing::AddGlobalTestEnvironment(new SettingsBlockEnvironment), true);
  return done;
}

}  // namespace wordlist_test
