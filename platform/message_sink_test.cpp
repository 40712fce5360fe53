/*
 * Tests the sink: recording order, when subscribers are told, a subscriber posting from its own
 * callback, posting from several threads at once, and host requests. The fixture starts and ends
 * each test with empty records and drops every subscription listed in ids_.
 */
#include "platform/message_sink.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

class MessageSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ClearPostedMessages();
    ClearHostRequests();
  }
  void TearDown() override {
    for (int id : ids_) UnsubscribePostedMessages(id);
    ClearPostedMessages();
    ClearHostRequests();
  }
  std::vector<int> ids_;
};

TEST_F(MessageSinkTest, RecordsInOrderAndTellsSubscribers) {
  std::vector<PostedMessage> seen;
  size_t recorded_when_told = 0;
  ids_.push_back(SubscribePostedMessages([&](const PostedMessage& m) {
    seen.push_back(m);
    // Reading the record from inside the callback works because PostWindowMessage has released the
    // lock before it calls subscribers.
    recorded_when_told = PostedMessages().size();
  }));
  const PostedMessage sent[] = {
      {0x10001, WM_USER + 614, 0, 25}, {0x10001, 6100, 1, -1}, {0xFFFFFFFF, 6107, 0xFFFFFFFF, INT32_MIN}};
  for (const auto& m : sent) EXPECT_TRUE(PostWindowMessage(m.window, m.message, m.wparam, m.lparam));
  EXPECT_EQ(PostedMessages(), std::vector<PostedMessage>(std::begin(sent), std::end(sent)));
  EXPECT_EQ(seen, PostedMessages());
  EXPECT_EQ(recorded_when_told, 3u) << "told after recording";

  // Its id stays in ids_, so TearDown unsubscribes it again, which erases nothing.
  UnsubscribePostedMessages(ids_.back());
  PostWindowMessage(1, 2, 3, 4);
  EXPECT_EQ(seen.size(), 3u) << "no longer subscribed";
  EXPECT_EQ(PostedMessages().size(), 4u);
  ClearPostedMessages();
  EXPECT_TRUE(PostedMessages().empty());
}

TEST_F(MessageSinkTest, SubscribersMayPostAndThreadsLoseNothing) {
  // A subscriber that answers one message with another must not deadlock.
  ids_.push_back(SubscribePostedMessages([](const PostedMessage& m) {
    // The answer, message 2, reaches this subscriber too and is ignored, which ends the chain.
    if (m.message == 1) PostWindowMessage(m.window, 2, 0, 0);
  }));
  PostWindowMessage(7, 1, 0, 0);
  ASSERT_EQ(PostedMessages().size(), 2u);
  EXPECT_EQ(PostedMessages()[1].message, 2u);
  ClearPostedMessages();
  UnsubscribePostedMessages(ids_.back());
  // Popped because this id is already unsubscribed.
  ids_.pop_back();

  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int32_t i = 0; i < 500; ++i) PostWindowMessage(t, 9, 0, i);
    });
  for (auto& th : threads) th.join();
  const auto all = PostedMessages();
  ASSERT_EQ(all.size(), 2000u);
  int32_t next[4] = {0, 0, 0, 0};
  // The window is the thread's index. Each thread's lparams must come 0, 1, 2… in their own order,
  // however the four threads interleave.
  for (const auto& m : all) EXPECT_EQ(m.lparam, next[m.window]++) << "per-thread order kept";

  RecordHostRequest("terminate host");
  RecordHostRequest("bring window 5 to front");
  EXPECT_EQ(HostRequests(), (std::vector<std::string>{"terminate host", "bring window 5 to front"}));
  ClearHostRequests();
  EXPECT_TRUE(HostRequests().empty());
}

}  // namespace
}  // namespace platform
