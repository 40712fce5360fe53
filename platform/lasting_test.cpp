#include "platform/lasting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/message_sink.h"

namespace {

struct Noted {
  std::vector<int>* destroyed;
  int n;
  ~Noted() { destroyed->push_back(n); }
};

// Exit has nothing of a lasting object to destroy; its library's unload
// destroys every one of its own, the newest first, and nothing of another
// library's (the message sink lives in the runtime library).
TEST(Lasting, ItsLibrarysUnloadFreesItsOwnNewestFirst) {
  static_assert(std::is_trivially_destructible_v<platform::Lasting<std::string>>);
  platform::ClearPostedMessages();
  platform::PostWindowMessage(1, 2, 3, 4);
  std::vector<int> destroyed;
  std::vector<std::unique_ptr<platform::Lasting<Noted>>> made;
  for (int n = 1; n <= 3; ++n) made.push_back(std::make_unique<platform::Lasting<Noted>>(&destroyed, n));
  EXPECT_EQ((**made[1]).n, 2);
  EXPECT_TRUE(destroyed.empty());
  platform::FreeLastingOf(&__dso_handle);
  EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
  // Taken off the chain: a second unload frees nothing again.
  platform::FreeLastingOf(&__dso_handle);
  EXPECT_EQ(destroyed.size(), 3u);
  ASSERT_EQ(platform::PostedMessages().size(), 1u);
  EXPECT_EQ(platform::PostedMessages()[0].lparam, 4);
  platform::ClearPostedMessages();
}

}  // namespace
