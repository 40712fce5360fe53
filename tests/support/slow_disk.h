// A disk whose syncs take a tenth of a second (or `pause`), with a clock
// that moves on by the host's interval at each reading (every yield reaches
// the host): a run's waits for the disk call the host as on a slow disk.
// `syncing` tells the host's method whether a sync is under way.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/env.h"
#include "runtime/process_state.h"

namespace cv_test {

struct SlowDisk : platform::FaultyEnv {
  bool SyncMayWait() const override { return true; }
  std::atomic<int64_t> ticks{0};
  std::atomic<bool> syncing{false};
  std::chrono::milliseconds pause{100};
  std::chrono::steady_clock::time_point SteadyNow() override {
    return std::chrono::steady_clock::time_point(rt::kHostYieldInterval * ++ticks);
  }
  int Sync(int) override {
    syncing = true;
    std::this_thread::sleep_for(pause);
    syncing = false;
    ++syncs;
    return 0;
  }
};

}  // namespace cv_test
