#include "platform/lasting.h"

#include <mutex>

namespace platform {
namespace {

constinit std::mutex g_mutex;
constinit LastingLink* g_newest = nullptr;

}  // namespace

void KeepLasting(LastingLink* link) noexcept {
  const std::lock_guard<std::mutex> hold(g_mutex);
  link->older = g_newest;
  g_newest = link;
}

void FreeLastingOf(const void* library) noexcept {
  // Taken off the chain first, destroyed outside the lock: a destructor may
  // reach another lasting object.
  LastingLink* freed = nullptr;
  {
    const std::lock_guard<std::mutex> hold(g_mutex);
    LastingLink** at = &g_newest;
    LastingLink** freed_end = &freed;
    while (*at) {
      LastingLink* link = *at;
      if (link->library != library) {
        at = &link->older;
        continue;
      }
      *at = link->older;
      link->older = nullptr;
      *freed_end = link;
      freed_end = &link->older;
    }
  }
  while (freed) {
    LastingLink* link = freed;
    freed = link->older;
    link->destroy(link);
  }
}

}  // namespace platform
