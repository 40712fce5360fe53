/*
 * Keeps posted window messages, subscribers and host requests in one Sink that is made on first
 * use and never destroyed at exit, and every access takes one mutex. Posting appends the message
 * under the lock, then calls a copy of the subscribers after releasing it, so a subscriber may
 * read, post or unsubscribe from inside its callback.
 */
#include "platform/message_sink.h"

#include <map>
#include <mutex>

#include "platform/lasting.h"

namespace platform {
namespace {

constinit std::recursive_mutex g_mutex;
struct Sink {
  std::vector<PostedMessage> messages;
  std::map<int, MessageSubscriber> subscribers;
  std::vector<std::string> requests;
};
Sink& TheSink() {
  static Lasting<Sink> sink;
  return *sink;
}
std::vector<PostedMessage>& Messages() { return TheSink().messages; }
std::map<int, MessageSubscriber>& Subscribers() { return TheSink().subscribers; }
std::vector<std::string>& Requests() { return TheSink().requests; }
// Guarded by g_mutex. Ids start at 1 and are never reused, so a stale id erases nothing.
int g_next_id = 1;

}  // namespace

bool PostWindowMessage(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam) {
  const PostedMessage m{window, message, wparam, lparam};
  std::map<int, MessageSubscriber> subscribers;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    Messages().push_back(m);
    // This is a copy because the callbacks below run without the lock, so a subscriber removed
    // after this point still sees this one message.
    subscribers = Subscribers();
  }
  // Subscribers are called in ascending id order, which is the order in which they subscribed.
  for (auto& [id, s] : subscribers) s(m);
  return true;
}

std::vector<PostedMessage> PostedMessages() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return Messages();
}

void ClearPostedMessages() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Messages().clear();
}

int SubscribePostedMessages(MessageSubscriber subscriber) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  const int id = g_next_id++;
  Subscribers()[id] = std::move(subscriber);
  return id;
}

void UnsubscribePostedMessages(int id) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Subscribers().erase(id);
}

void RecordHostRequest(std::string request) {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Requests().push_back(std::move(request));
}

std::vector<std::string> HostRequests() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  return Requests();
}

void ClearHostRequests() {
  std::lock_guard<std::recursive_mutex> lock(g_mutex);
  Requests().clear();
}

}  // namespace platform
