#include "runtime/paced_yield.h"

#include <algorithm>

#include "platform/env.h"
#include "runtime/process_state.h"

namespace rt {

TPacedYield::TPacedYield(uint8_t stop_level, uint32_t stride)
    : last_(platform::SteadyNow()), stride_(std::max<uint32_t>(stride, 1)), stop_level_(stop_level) {
  stopped_ = global_panic_state() >= stop_level_;
}

bool TPacedYield::Check() {
  const std::chrono::steady_clock::time_point now = platform::SteadyNow();
  if (now - last_ >= kPacedYieldInterval) {
    MyYieldProcess();
    ++yields_;
    last_ = platform::SteadyNow();
  }
  stopped_ = global_panic_state() >= stop_level_;
  return stopped_;
}

}  // namespace rt
