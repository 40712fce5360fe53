#include "platform/thread_ending.h"

#include <execinfo.h>

namespace platform {

void ReadyForThreadEnding() noexcept {
  // A stack trace of one frame goes through the same unwinder as the end of
  // a thread, which the C library loads once for both.
  void* frame = nullptr;
  (void)backtrace(&frame, 1);
}

}  // namespace platform
