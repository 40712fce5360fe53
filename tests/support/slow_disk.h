// A disk whose syncs take a tenth of a second (or `pause`), on a clock that
// moves on only while a sync is under way, at the pace of real time: a
// run's waits for the disk call the host as on a slow disk, and the clock
// follows neither the host's calls nor how often it is read, so that the
// steps before a sync come as fast as the pacing of the host's calls ever
// sees them (it then reads the clock seldom). `syncing` tells the host's
// method whether a sync is under way; the host's method calls HostCalled,
// and LongestLateness gives the longest time, over the syncs, from the
// moment the host was due in a sync (the host's interval after its last
// call, or the sync's start) to its first call there (to the sync's end
// when none came).
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/env.h"
#include "runtime/process_state.h"

namespace cv_test {

// How soon after it is due the host hears from a run that waits for the
// disk: the wait's steps of a few milliseconds, and room for a loaded
// machine. A wait that paced its calls by a count of its steps would make
// the host wait for many of them.
inline constexpr std::chrono::milliseconds kHostCalledWithin{20};

struct SlowDisk : platform::FaultyEnv {
  using Clock = std::chrono::steady_clock;
  bool SyncMayWait() const override { return true; }
  std::atomic<bool> syncing{false};
  std::chrono::milliseconds pause{100};

  Clock::time_point SteadyNow() override {
    const std::lock_guard<std::mutex> hold(mutex_);
    return Clock::time_point(Now());
  }
  int Sync(int) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      ++started_syncs_;
      started_ = Clock::now();
      // Due once the host's interval has passed since its last call.
      due_ = heard_ ? std::max(Clock::duration{}, *heard_ + rt::kHostYieldInterval - synced_)
                    : Clock::duration{};
      syncing = true;
    }
    std::this_thread::sleep_for(pause);
    const std::lock_guard<std::mutex> hold(mutex_);
    const Clock::duration took = Clock::now() - started_;
    if (heard_in_ != started_syncs_ && took > due_) Note(took - due_);
    synced_ += took;
    syncing = false;
    ++syncs;
    return 0;
  }
  // For the host's yield method: notes its calls, and its first in each sync.
  void HostCalled() {
    const std::lock_guard<std::mutex> hold(mutex_);
    heard_ = Now();
    if (!syncing || heard_in_ == started_syncs_) return;
    heard_in_ = started_syncs_;
    Note(std::max(Clock::duration{}, Clock::now() - started_ - due_));
  }
  Clock::duration LongestLateness() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return longest_;
  }

 private:
  // The clock's reading (under the mutex).
  Clock::duration Now() const { return synced_ + (syncing ? Clock::now() - started_ : Clock::duration{}); }
  void Note(Clock::duration late) { longest_ = std::max(longest_, late); }
  std::mutex mutex_;
  int64_t started_syncs_ = 0;
  int64_t heard_in_ = 0;
  std::optional<Clock::duration> heard_;
  Clock::time_point started_{};
  Clock::duration synced_{};
  Clock::duration due_{};
  Clock::duration longest_{};
};

}  // namespace cv_test
