// Posted window messages and other requests to the host's windows.
//
// There are no windows here: a message posted to a window is recorded in order
// in an in-process sink, which tests and a host read, clear or subscribe to.
// Window handles are 32-bit numbers. Nothing is ever sent, only posted.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

constexpr uint32_t WM_USER = 0x0400;

struct PostedMessage {
  uint32_t window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
  bool operator==(const PostedMessage&) const = default;
};

// Records the message; true, as posting to a window queue succeeds.
bool PostWindowMessage(uint32_t window, uint32_t message, uint32_t wparam, int32_t lparam);
std::vector<PostedMessage> PostedMessages();
void ClearPostedMessages();

// A subscriber sees each message as it is posted (after it is recorded).
using MessageSubscriber = std::function<void(const PostedMessage&)>;
int SubscribePostedMessages(MessageSubscriber subscriber);
void UnsubscribePostedMessages(int id);

// Requests to the host that a window system would carry out (ending the host
// application, bringing a window to the front): recorded as text, never done.
void RecordHostRequest(std::string request);
std::vector<std::string> HostRequests();
void ClearHostRequests();

}  // namespace platform
CV_RT_END
