#include "runtime/paced_yield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "platform/env.h"
#include "runtime/process_state.h"

namespace {

// A clock that moves only when the test moves it.
struct ManualClock : platform::Env {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point SteadyNow() override { return now; }
};

int g_yields = 0;
int g_stop_at = 0;
void Yield(intptr_t) {
  if (++g_yields == g_stop_at) rt::set_global_panic_state(2);
}

// Steps read the clock every stride-th step and yield when the host's
// interval has passed since its last call (the first reading after a
// method is installed always yields), and report a stop requested at such a
// yield from that step on, at the level asked for.
TEST(PacedYield, YieldsOncePerIntervalAndReportsTheStopFromThatStep) {
  ManualClock clock;
  const platform::InstalledEnv installed(clock);
  rt::set_global_panic_state(0);
  g_yields = 0;
  g_stop_at = 0;
  rt::SetYieldProcess(&Yield, 0);
  rt::TPacedYield pace(2, 4);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pace.Step());
  EXPECT_EQ(g_yields, 0) << "no reading of the clock yet";
  EXPECT_FALSE(pace.Step());
  EXPECT_EQ(g_yields, 1) << "the first reading after the method was installed";
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(pace.Step());
  EXPECT_EQ(g_yields, 1) << "no time passed";
  clock.now += rt::kPacedYieldInterval;
  for (int i = 0; i < 3; ++i) pace.Step();
  EXPECT_EQ(g_yields, 1) << "not a clock reading";
  pace.Step();
  EXPECT_EQ(g_yields, 2) << "the 4th step reads the clock";
  for (int i = 0; i < 40; ++i) pace.Step();
  EXPECT_EQ(g_yields, 2) << "the interval starts again at the yield";
  // Any loop's call of the host starts it again.
  clock.now += rt::kPacedYieldInterval;
  rt::MyYieldProcessNow();
  EXPECT_EQ(g_yields, 3);
  for (int i = 0; i < 40; ++i) pace.Step();
  EXPECT_EQ(g_yields, 3);

  // A stop at the next yield: seen by the step that yielded, and after.
  g_stop_at = 4;
  clock.now += rt::kPacedYieldInterval;
  bool stopped = false;
  int steps = 0;
  while (!stopped && steps < 10) stopped = pace.Step(), ++steps;
  EXPECT_TRUE(stopped);
  EXPECT_EQ(steps, 4);
  EXPECT_TRUE(pace.Step());
  EXPECT_TRUE(pace.Stopped());
  EXPECT_EQ(pace.Yields(), 3) << "the calls made at this pacer's readings";

  // Level 2 does not stop at 1; a new pacer sees a stop at once.
  rt::set_global_panic_state(1);
  EXPECT_FALSE(rt::TPacedYield(2, 1).Check());
  EXPECT_TRUE(rt::TPacedYield(1, 1).Stopped());
  rt::set_global_panic_state(0);
  rt::SetYieldProcess(nullptr, 0);
}

// A clock that moves on by the host's interval at every reading: every
// check of a pacer yields.
struct RacingClock : platform::Env {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point SteadyNow() override { return now += rt::kPacedYieldInterval; }
};

int g_throw_at = 0;
void YieldThatThrows(intptr_t) {
  if (++g_yields == g_throw_at) throw std::runtime_error("host");
}

// A large vector grows with the host called on the way (its values moved
// and the new ones made in pieces), keeps its values and makes the new ones
// zero; one within its room calls nobody; a yield that throws leaves it as
// it was.
TEST(PacedYield, AVectorGrowsInPiecesAndAThrowLeavesItAsItWas) {
  RacingClock clock;
  const platform::InstalledEnv installed(clock);
  rt::set_global_panic_state(0);
  rt::SetYieldProcess(&YieldThatThrows, 0);
  std::vector<int64_t> v(100000);
  std::iota(v.begin(), v.end(), 1);
  auto whole = [&](size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (v[i] != static_cast<int64_t>(i < 100000 ? i + 1 : 0)) return false;
    return true;
  };
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  g_yields = g_throw_at = 0;
  rt::ResizeWithYields(v, 300000, pace);
  ASSERT_EQ(v.size(), 300000u);
  EXPECT_TRUE(whole(v.size()));
  EXPECT_GE(g_yields, 18) << "a piece of 16,384 values between two calls at most";
  const int64_t* data = v.data();
  g_yields = 0;
  rt::ResizeWithYields(v, v.capacity(), pace);
  EXPECT_EQ(g_yields, 0);
  EXPECT_EQ(v.data(), data);
  v.resize(300000);

  for (const int at : {1, 10, 25}) {
    g_yields = 0;
    g_throw_at = at;
    EXPECT_THROW(rt::ResizeWithYields(v, 2000000, pace), std::runtime_error) << at;
    EXPECT_EQ(v.size(), 300000u);
    EXPECT_EQ(v.data(), data);
    EXPECT_TRUE(whole(v.size()));
  }
  rt::SetYieldProcess(nullptr, 0);
}

// Appended to, a vector of a quarter of a million values or more at the end
// of its room moves in pieces with the host called; a smaller one, or one
// with room, calls nobody.
TEST(PacedYield, ALargeVectorAppendedToMovesInPieces) {
  RacingClock clock;
  const platform::InstalledEnv installed(clock);
  rt::SetYieldProcess(&YieldThatThrows, 0);
  g_throw_at = 0;
  std::vector<int32_t> small(1000), large;
  small.shrink_to_fit();
  large.reserve(size_t{1} << 18);
  large.resize(large.capacity(), 7);
  g_yields = 0;
  rt::AppendWithYields(small, 1);
  rt::AppendWithYields(large, 1);
  EXPECT_GE(g_yields, 16);
  g_yields = 0;
  rt::AppendWithYields(large, 2);
  EXPECT_EQ(g_yields, 0);
  ASSERT_EQ(large.size(), (size_t{1} << 18) + 2);
  EXPECT_EQ(std::count(large.begin(), large.end(), 7), 1 << 18);
  EXPECT_EQ(large[large.size() - 2], 1);
  EXPECT_EQ(large.back(), 2);
  EXPECT_EQ(small.back(), 1);
  rt::SetYieldProcess(nullptr, 0);
}

}  // namespace
