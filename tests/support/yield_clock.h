// For tests that count the host's yields or stop a run at the n-th: the host
// is called at most once per interval of the steady clock (MyYieldProcess,
// runtime/process_state.h), so on a real clock how many yields reach it
// depends on the machine's speed. EveryYieldReachesTheHost installs, for its
// life, a clock that moves on by the host's interval at every reading: every
// yield reaches the host, as if each step of a run took that long.
#pragma once
#include <chrono>

#include "platform/env.h"
#include "runtime/process_state.h"

namespace cv_test {

// A steady clock that moves on by `step` at every reading.
class SteppingClock : public platform::Env {
 public:
  explicit SteppingClock(std::chrono::steady_clock::duration step) : step_(step) {}
  std::chrono::steady_clock::time_point SteadyNow() override { return now_ += step_; }

 private:
  std::chrono::steady_clock::duration step_;
  std::chrono::steady_clock::time_point now_{};
};

class EveryYieldReachesTheHost {
 public:
  EveryYieldReachesTheHost() = default;
  EveryYieldReachesTheHost(const EveryYieldReachesTheHost&) = delete;
  EveryYieldReachesTheHost& operator=(const EveryYieldReachesTheHost&) = delete;

 private:
  SteppingClock clock_{rt::kHostYieldInterval};
  platform::InstalledEnv installed_{clock_};
};

}  // namespace cv_test
