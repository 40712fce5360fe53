#include "runtime/paced_yield.h"

#include <gtest/gtest.h>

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

// Steps yield once the interval has passed, at the next step that reads the
// clock (every stride-th), and report a stop requested at such a yield from
// that step on, at the level asked for.
TEST(PacedYield, YieldsOncePerIntervalAndReportsTheStopFromThatStep) {
  ManualClock clock;
  const platform::InstalledEnv installed(clock);
  rt::set_global_panic_state(0);
  g_yields = 0;
  g_stop_at = 0;
  rt::SetYieldProcess(&Yield, 0);
  rt::TPacedYield pace(2, 4);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(pace.Step());
  EXPECT_EQ(g_yields, 0) << "no time passed";
  clock.now += rt::kPacedYieldInterval;
  EXPECT_FALSE(pace.Step());  // the 101st step: not a clock reading
  EXPECT_EQ(g_yields, 0);
  for (int i = 0; i < 3; ++i) pace.Step();
  EXPECT_EQ(g_yields, 1) << "the 104th step reads the clock";
  for (int i = 0; i < 40; ++i) pace.Step();
  EXPECT_EQ(g_yields, 1) << "the interval starts again at the yield";

  // A stop at the next yield: seen by the step that yielded, and after.
  g_stop_at = 2;
  clock.now += rt::kPacedYieldInterval;
  bool stopped = false;
  int steps = 0;
  while (!stopped && steps < 10) stopped = pace.Step(), ++steps;
  EXPECT_TRUE(stopped);
  EXPECT_EQ(steps, 4);
  EXPECT_TRUE(pace.Step());
  EXPECT_TRUE(pace.Stopped());
  EXPECT_EQ(pace.Yields(), 2);

  // Level 2 does not stop at 1; a new pacer sees a stop at once.
  rt::set_global_panic_state(1);
  EXPECT_FALSE(rt::TPacedYield(2, 1).Check());
  EXPECT_TRUE(rt::TPacedYield(1, 1).Stopped());
  rt::set_global_panic_state(0);
  rt::SetYieldProcess(nullptr, 0);
}

}  // namespace
