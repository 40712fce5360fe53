/*
 * The constructor raises a zero stride to one and reads the stop state. Check yields when due,
 * counts each yield made, and rereads the stop state.
 */
#include "runtime/paced_yield.h"

#include <algorithm>

#include "runtime/process_state.h"

namespace rt {

TPacedYield::TPacedYield(uint8_t stop_level, uint32_t stride)
    : stride_(std::max<uint32_t>(stride, 1)), stop_level_(stop_level) {
  stopped_ = global_panic_state() >= stop_level_;
}

bool TPacedYield::Check() {
  if (MyYieldProcessNow()) ++yields_;
  stopped_ = global_panic_state() >= stop_level_;
  return stopped_;
}

}  // namespace rt
