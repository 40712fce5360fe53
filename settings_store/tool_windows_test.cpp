// Notices to the shell when tool windows open and close, read back from the
// message sink.
#include <gtest/gtest.h>

#include "platform/message_sink.h"
#include "tests/support/keelbox_test_fixture.h"

namespace {

using keelbox_test::KeelboxTest;
using platform::PostedMessage;

using ToolWindows = KeelboxTest;

// Each case sets the shell window, clears the sink, makes one call and expects at most one posted
// message; a new window posts nothing without a shell, for tool 16 or for window 0, while an unset
// posts whenever a shell is set.
TEST_F(ToolWindows, PostRules) {
  enum Call { kNew, kUnset };
  struct Case {
    const char* name;
    uint32_t shell;
    Call call;
    uint8_t tool;
    uint32_t window;
    bool posts;
  };
  const Case cases[] = {
      {"new window", 0x100, kNew, 1, 0x200, true},
      {"new: no shell", 0, kNew, 1, 0x200, false},
      {"new: shell tool", 0x100, kNew, 16, 0x200, false},
      {"new: no window", 0x100, kNew, 1, 0, false},
      {"new: tool 17", 0x100, kNew, 17, 0x201, true},
      {"new: tool 200 keeps 7 bits", 0x100, kNew, 200, 0x202, true},
      {"unset", 0x100, kUnset, 2, 0x300, true},
      {"unset: no shell", 0, kUnset, 2, 0x300, false},
      {"unset: shell tool", 0x100, kUnset, 16, 0x300, true},
      {"unset: no window", 0x100, kUnset, 2, 0, true},
      {"unset: high window", 0x100, kUnset, 3, 0xFFFFFFF0u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetShellWnd answers true only for a nonzero handle.
    ASSERT_EQ(SetShellWnd(c.shell), c.shell != 0);
    // Clearing after the shell is set leaves only the messages of the call under test.
    platform::ClearPostedMessages();
    if (c.call == kNew)
      SetNewWnd(c.tool, c.window);
    else
      UnSetWnd(c.tool, c.window);
    const auto posted = platform::PostedMessages();
    if (!c.posts) {
      EXPECT_TRUE(posted.empty());
    } else {
      ASSERT_EQ(posted.size(), 1u);
      const uint32_t message = c.call == kNew ? 1635 : 1636;
      // Only the low seven bits of the tool are sent (200 & 0x7F = 72), and the window goes out
      // signed (0xFFFFFFF0 reads as -16).
      EXPECT_EQ(posted[0], (PostedMessage{c.shell, message, uint32_t(c.tool & 0x7F), int32_t(c.window)}));
    }
    // Each case starts again with no shell set.
    SetShellWnd(0);
  }
  platform::ClearPostedMessages();
}

TEST_F(ToolWindows, HandlesAndCountsAreFieldsOfTheBlock) {
  EXPECT_TRUE(SetProgressWnd(77));
  EXPECT_EQ(GetProgressWnd(), 77u);
  EXPECT_TRUE(SetToolsOpen(5, 3));
  EXPECT_EQ(GetToolsOpen(5), 3);
  int32_t raw;
  // Tool-open counts are 4-byte fields from offset 12980, one per tool: tool 5 sits at 12980 + 20
  // = 13000.
  std::memcpy(&raw, Raw() + 12980 + 4 * 5, 4);
  EXPECT_EQ(raw, 3);
  tProgressParams params{};
  params.overall_percent = 50;
  params.short_message[0] = u'x';
  EXPECT_TRUE(SetProgressParams(&params));
  // The progress parameters are held byte for byte, 832 bytes at offset 47204.
  EXPECT_EQ(std::memcmp(Raw() + 47204, &params, 832), 0);
}

}  // namespace
