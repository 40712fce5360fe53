// For tests that a large free yields as it goes: while a FreesBetweenHostCalls
// lives, every yield reaches the host (EveryYieldReachesTheHost), and the
// host's method notes how many blocks the replaced operator delete was given
// since its last call. A free of many rows with no yield in it shows as one
// stretch of as many frees, however fast the machine; a paced free shows as
// stretches of a few hundred. The test program replaces operator new and
// delete (CV_TEST_CAPPED_OPERATOR_NEW, tests/support/allocation_cap.h).
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>

#include "tests/support/allocation_cap.h"
#include "tests/support/yield_clock.h"

namespace cv_test {

class FreesBetweenHostCalls {
 public:
  // `at_call`, when given, is called at each host call with its number (from 1).
  explicit FreesBetweenHostCalls(std::function<void(int64_t)> at_call = {})
      : at_call_(std::move(at_call)), method_(&Called, reinterpret_cast<intptr_t>(this)) {
    last_ = g_blocks_freed.load();
  }
  FreesBetweenHostCalls(const FreesBetweenHostCalls&) = delete;
  FreesBetweenHostCalls& operator=(const FreesBetweenHostCalls&) = delete;

  // Closes the stretch after the last call (at the end of what is measured).
  void Close() { Note(); }
  // The most blocks freed in one stretch, and the host calls before it.
  uint64_t Most() const { return most_; }
  int64_t MostAfterCall() const { return most_after_; }
  int64_t Calls() const { return calls_; }

 private:
  static void Called(intptr_t self) {
    auto* me = reinterpret_cast<FreesBetweenHostCalls*>(self);
    me->Note();
    ++me->calls_;
    if (me->at_call_) me->at_call_(me->calls_);
  }
  void Note() {
    const uint64_t now = g_blocks_freed.load();
    if (now - last_ > most_) {
      most_ = now - last_;
      most_after_ = calls_;
    }
    last_ = now;
  }

  std::function<void(int64_t)> at_call_;
  EveryYieldReachesTheHost every_yield_;
  ScopedYieldProcess method_;
  uint64_t last_ = 0, most_ = 0;
  int64_t most_after_ = 0, calls_ = 0;
};

}  // namespace cv_test
