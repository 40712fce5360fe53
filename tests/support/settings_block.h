// The settings store mapped on a private settings block, for the test
// programs that link the store: the block lives under a shared-memory prefix
// of the test process (see test_env.h), the store maps it, and a raw view of
// the same block lets a test check bytes independently of the accessors. At
// the end the raw view goes, the block's name is removed and the earlier
// prefix comes back; the store keeps its view of the removed block until the
// next mapping.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/shared_memory.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/test_env.h"

namespace cv_test {

class PrivateSettingsBlock {
 public:
  // How the block starts: as the store's first mapping leaves it (the
  // defaults), reset to the defaults, or all zero.
  enum class Start { kAsMapped, kDefaults, kZero };

  explicit PrivateSettingsBlock(std::string_view tag, Start start = Start::kAsMapped) : names_(tag) {
    SetupKeelboxSharing();
    raw_ = platform::SharedMemory::Open(keelbox::kBlockName, keelbox::kBlockSize);
    EXPECT_NE(raw_, nullptr) << "the private settings block cannot be mapped";
    if (start == Start::kDefaults) SetAllDefaults();
    if (start == Start::kZero && raw_) std::memset(Raw(), 0, keelbox::kBlockSize);
  }
  PrivateSettingsBlock(const PrivateSettingsBlock&) = delete;
  PrivateSettingsBlock& operator=(const PrivateSettingsBlock&) = delete;

  const std::string& prefix() const { return names_.prefix(); }
  uint8_t* Raw() const { return raw_ ? static_cast<uint8_t*>(raw_->data()) : nullptr; }
  keelbox::TKeelboxBlock* Block() const { return reinterpret_cast<keelbox::TKeelboxBlock*>(Raw()); }
  std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(Raw(), Raw() + keelbox::kBlockSize); }

 private:
  PrivateSharedMemory names_;  // made first, gone last
  std::unique_ptr<platform::SharedMemory> raw_;
};

// The text settings as a test found them, given back at the end of its
// scope however the test ends; Language sets the text language alone, on
// the settings as they were found.
class ScopedTextSettings {
 public:
  ScopedTextSettings() { EXPECT_TRUE(GetTextSettings(&was_)); }
  ~ScopedTextSettings() { SetTextSettings(&was_); }
  ScopedTextSettings(const ScopedTextSettings&) = delete;
  ScopedTextSettings& operator=(const ScopedTextSettings&) = delete;
  void Language(uint32_t lcid) const {
    keelbox::TTextsett_rec32 t = was_;
    t.lang.language = static_cast<int32_t>(lcid);
    SetTextSettings(&t);
  }
  // Tags between '<' and '>' ignored, or no ignore tags; the rest of the
  // settings as they are now.
  static void IgnoreAngleTags(bool on) {
    keelbox::TTextsett_rec32 t{};
    EXPECT_TRUE(GetTextSettings(&t));
    t.ignore_tags = {};
    if (on) {
      t.ignore_tags.opening[0] = u'<';
      t.ignore_tags.closing[0] = u'>';
    }
    SetTextSettings(&t);
  }
  // Sentence ends found by themselves (the sentence marker "auto"), or no
  // sentence marker; the rest of the settings as they are now.
  static void MarkSentenceEnds(bool on) {
    keelbox::TTextsett_rec32 t{};
    EXPECT_TRUE(GetTextSettings(&t));
    t.std_markers.markers[1] = {};
    if (on) {
      std::memcpy(t.std_markers.markers[1].text, u"auto", 8);
      t.std_markers.markers[1].auto_flag = 1;
    }
    SetTextSettings(&t);
  }

 private:
  keelbox::TTextsett_rec32 was_{};
};

// One private settings block reset to the defaults for a whole test program,
// mapped before its first test and removed after its last. Every test file
// that needs it asks for it; it is registered once however many ask:
//   const bool kRegistered = cv_test::RegisterSettingsBlock();
class SettingsBlockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    block_ = std::make_unique<PrivateSettingsBlock>("env", PrivateSettingsBlock::Start::kDefaults);
  }
  void TearDown() override { block_.reset(); }

 private:
  std::unique_ptr<PrivateSettingsBlock> block_;
};

inline bool RegisterSettingsBlock() {
  static const bool done = (::testing::AddGlobalTestEnvironment(new SettingsBlockEnvironment), true);
  return done;
}

}  // namespace cv_test
