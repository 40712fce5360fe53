// For tests that count the host's yields or stop a run at the n-th: the host
// is called at most once per interval of the steady clock (MyYieldProcess,
// runtime/process_state.h), so on a real clock how many yields reach it
// depends on the machine's speed. EveryYieldReachesTheHost installs, for its
// life, a clock that moves on by the host's interval at every reading: every
// yield reaches the host, as if each step of a run took that long.
#pragma once
#include <chrono>
#include <cstdint>

#include "platform/env.h"
#include "runtime/process_state.h"

namespace cv_test {

// A steady clock that moves on by `step` at every reading.
class SteppingClock : public platform::Env {
 public:
  explicit SteppingClock(std::chrono::steady_clock::duration step) : step_(step) {}
  std::chrono::steady_clock::time_point SteadyNow() override { return now_ += step_; }
  // Saves skip the flush to disk, as in every test program (no_disk_flush.cpp):
  // this object takes that one's place while it is installed.
  int Sync(int) override { return 0; }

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

// Installs the host's yield method for the object's life. At its end the
// method is removed and no stop is left asked for, however the test ends: an
// assertion that returns early leaves no method that reads what the test has
// destroyed, nor one that stops a later test's runs.
class ScopedYieldProcess {
 public:
  explicit ScopedYieldProcess(rt::YieldProc code, intptr_t data = 0) { rt::SetYieldProcess(code, data); }
  ~ScopedYieldProcess() {
    rt::SetYieldProcess(nullptr, 0);
    rt::set_global_panic_state(0);
  }
  ScopedYieldProcess(const ScopedYieldProcess&) = delete;
  ScopedYieldProcess& operator=(const ScopedYieldProcess&) = delete;
};

}  // namespace cv_test
