// A private settings block for the word-list tests (never the real block),
// mapped once per test program and reset to defaults.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "tests/support/settings_block.h"

namespace wordlist_test {

class SettingsBlockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    block_ = std::make_unique<cv_test::PrivateSettingsBlock>("wltest", cv_test::PrivateSettingsBlock::Start::kDefaults);
  }
  void TearDown() override { block_.reset(); }

 private:
  std::unique_ptr<cv_test::PrivateSettingsBlock> block_;
};

// Registers the environment once per test program.
inline bool RegisterSettingsBlock() {
  static bool done = (::testing::AddGlobalTestEnvironment(new SettingsBlockEnvironment), true);
  return done;
}

}  // namespace wordlist_test
