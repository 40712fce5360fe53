#include "runtime/process_state.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/env.h"
#include "tests/support/yield_clock.h"

namespace {

struct YieldLog {
  int calls = 0;
  intptr_t last_data = 0;
};
YieldLog g_yield;

void CountingYield(intptr_t data) {
  ++g_yield.calls;
  g_yield.last_data = data;
}

// A host that asks to stop from inside its yield method, as StopProcessing does.
void StoppingYield(intptr_t) { rt::set_global_panic_state(2); }

// A clock that moves only when the test moves it, and counts its readings.
struct ManualClock : platform::Env {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  int readings = 0;
  std::chrono::steady_clock::time_point SteadyNow() override {
    ++readings;
    return now;
  }
};

// The calls of MyYieldProcess until the host's method is called (at most
// `limit`).
int CallsUntilTheHost(int limit) {
  const int before = g_yield.calls;
  for (int n = 1; n <= limit; ++n) {
    rt::MyYieldProcess();
    if (g_yield.calls != before) return n;
  }
  return limit + 1;
}

// The host's method is called at the first yield after it is installed, then
// at most once per interval of the clock, with its data word; the clock is
// read at most once per call and, while the calls come fast, only every
// stride calls, so an interval that has passed is seen within the longest
// stride. Without a method nothing is called and the clock is not read.
TEST(ProcessState, TheHostIsCalledAtMostOncePerInterval) {
  ManualClock clock;
  const platform::InstalledEnv installed(clock);
  rt::SetYieldProcess(nullptr, 0);
  rt::MyYieldProcess();
  EXPECT_EQ(clock.readings, 0);
  g_yield = {};
  rt::SetYieldProcess(&CountingYield, 0x1234);
  rt::MyYieldProcess();
  EXPECT_EQ(g_yield.calls, 1);
  EXPECT_EQ(g_yield.last_data, 0x1234);
  for (int i = 0; i < 100000; ++i) rt::MyYieldProcess();
  EXPECT_EQ(g_yield.calls, 1) << "the clock did not move";
  EXPECT_LE(clock.readings, 100000 / static_cast<int>(rt::kMaxYieldStride) + 10) << "the stride grew";
  clock.now += rt::kHostYieldInterval - std::chrono::microseconds(1);
  EXPECT_GT(CallsUntilTheHost(1000), 1000) << "not yet an interval";
  clock.now += std::chrono::microseconds(1);
  EXPECT_LE(CallsUntilTheHost(1000), static_cast<int>(rt::kMaxYieldStride));
  // Three intervals at once are one call.
  clock.now += rt::kHostYieldInterval * 3;
  EXPECT_LE(CallsUntilTheHost(1000), static_cast<int>(rt::kMaxYieldStride));
  EXPECT_GT(CallsUntilTheHost(1000), 1000);
  EXPECT_EQ(g_yield.calls, 3);
  rt::SetYieldProcess(nullptr, 0);
  const int readings = clock.readings;
  clock.now += rt::kHostYieldInterval;
  rt::MyYieldProcess();
  rt::MyYieldProcessNow();
  EXPECT_EQ(g_yield.calls, 3);
  EXPECT_EQ(clock.readings, readings);
}

// Calls that come slowly after a fast stretch: the stride falls at the first
// reading, so from then on the host is called once per interval however few
// calls it takes; a loop that reads the clock itself reaches the host at
// once (MyYieldProcessNow), whatever the count.
TEST(ProcessState, SlowCallsAfterFastOnesReachTheHostEachInterval) {
  ManualClock clock;
  const platform::InstalledEnv installed(clock);
  g_yield = {};
  rt::SetYieldProcess(&CountingYield, 0);
  for (int i = 0; i < 10000; ++i) rt::MyYieldProcess();  // fast: the stride grows to its longest
  ASSERT_EQ(g_yield.calls, 1);
  // Calls 4 ms apart: the first reading comes within the longest stride, and
  // then the host every third call (12 ms).
  const auto step = std::chrono::milliseconds(4);
  int first = 0;
  for (int n = 1; g_yield.calls == 1 && n <= 1000; ++n) {
    clock.now += step;
    rt::MyYieldProcess();
    first = n;
  }
  EXPECT_LE(first, static_cast<int>(rt::kMaxYieldStride));
  for (int k = 0; k < 5; ++k) {
    const int before = g_yield.calls;
    int n = 0;
    while (g_yield.calls == before && n < 100) {
      clock.now += step;
      rt::MyYieldProcess();
      ++n;
    }
    EXPECT_EQ(n, 3) << k;
  }
  for (int i = 0; i < 10000; ++i) rt::MyYieldProcess();
  const int before = g_yield.calls;
  clock.now += rt::kHostYieldInterval;
  rt::MyYieldProcessNow();
  EXPECT_EQ(g_yield.calls, before + 1);
  rt::MyYieldProcessNow();
  EXPECT_EQ(g_yield.calls, before + 1) << "no interval since";
  rt::SetYieldProcess(nullptr, 0);
}

// n yields in one call are n calls of MyYieldProcess: as many host calls
// when each reaches the host, the same count towards the next reading of
// the clock otherwise; inside a run they mark the run as having yielded (0
// calls mark nothing).
TEST(ProcessState, YieldTimesIsThatManyYields) {
  {
    const cv_test::EveryYieldReachesTheHost every_yield;
    g_yield = {};
    rt::SetYieldProcess(&CountingYield, 0x55);
    for (const int n : {0, 1, 7}) {
      const int before = g_yield.calls;
      rt::MyYieldProcessTimes(n);
      EXPECT_EQ(g_yield.calls - before, n);
    }
    EXPECT_EQ(g_yield.last_data, 0x55);
  }
  ManualClock clock;
  const platform::InstalledEnv installed(clock);
  // One by one: the calls after an interval until the host's.
  g_yield = {};
  rt::SetYieldProcess(&CountingYield, 0x55);
  for (int i = 0; i < 10000; ++i) rt::MyYieldProcess();  // the stride grows to its longest
  clock.now += rt::kHostYieldInterval;
  const int one_by_one = CallsUntilTheHost(1000);
  ASSERT_LE(one_by_one, static_cast<int>(rt::kMaxYieldStride));
  ASSERT_EQ(g_yield.calls, 2);
  // The same calls, many in one.
  g_yield = {};
  rt::SetYieldProcess(&CountingYield, 0x55);
  rt::MyYieldProcessTimes(10000);
  EXPECT_EQ(g_yield.calls, 1);
  clock.now += rt::kHostYieldInterval;
  rt::MyYieldProcessTimes(one_by_one - 1);
  EXPECT_EQ(g_yield.calls, 1);
  rt::MyYieldProcessTimes(1);
  EXPECT_EQ(g_yield.calls, 2);
  clock.now += rt::kHostYieldInterval;
  rt::MyYieldProcessTimes(1000000);
  EXPECT_EQ(g_yield.calls, 3) << "one interval, one call";
  rt::SetYieldProcess(nullptr, 0);
  for (const int n : {0, 3}) {
    const rt::TComputeRunScope run;
    rt::MyYieldProcessTimes(n);
    rt::set_global_panic_state(2);
    rt::ClearStopStateAtRunStart();  // cleared only before the run's first yield
    EXPECT_EQ(rt::global_panic_state(), n == 0 ? 0 : 2) << n;
    rt::set_global_panic_state(0);
  }
}

// A compute run reads the clock at its first yield, whatever the count left
// by the calls before it: the host hears of the run at once.
TEST(ProcessState, ARunsFirstYieldReadsTheClock) {
  ManualClock clock;
  const platform::InstalledEnv installed(clock);
  g_yield = {};
  rt::SetYieldProcess(&CountingYield, 0);
  for (int i = 0; i < 10000 + 7; ++i) rt::MyYieldProcess();
  ASSERT_EQ(g_yield.calls, 1);
  clock.now += rt::kHostYieldInterval;
  {
    const rt::TComputeRunScope run;
    rt::MyYieldProcess();
    EXPECT_EQ(g_yield.calls, 2);
  }
  rt::SetYieldProcess(nullptr, 0);
}

// A stop asked for inside the host's method is seen right after the call
// that reached the host, however many calls the pacing let pass before.
TEST(ProcessState, StopStateChangesInsideTheYield) {
  ManualClock clock;
  const platform::InstalledEnv installed(clock);
  rt::set_global_panic_state(0);
  EXPECT_FALSE(rt::StopRequested());
  rt::SetYieldProcess(&CountingYield, 0);
  for (int i = 0; i < 10000; ++i) rt::MyYieldProcess();
  rt::SetYieldProcess(&StoppingYield, 0);
  rt::MyYieldProcess();
  EXPECT_TRUE(rt::StopRequested()) << "a new method is called at its first yield";
  rt::set_global_panic_state(0);
  for (int i = 0; i < 10000; ++i) rt::MyYieldProcess();
  ASSERT_FALSE(rt::StopRequested());
  clock.now += rt::kHostYieldInterval;
  int steps = 0;
  while (!rt::StopRequested() && steps < 1000) {
    ++steps;
    rt::MyYieldProcess();
  }
  EXPECT_LE(steps, static_cast<int>(rt::kMaxYieldStride));
  EXPECT_EQ(rt::global_panic_state(), 2);
  rt::set_global_panic_state(rt::global_panic_state() + 1);
  EXPECT_EQ(rt::global_panic_state(), 3);
  rt::set_global_panic_state(0);
  rt::SetYieldProcess(nullptr, 0);
}

// Inside a compute run the resets of holder creations and run starts clear
// the stop state only until the run's first yield; a request made at a yield
// is kept to the run's end, nested runs included. Outside a run they clear.
TEST(ProcessState, ARunKeepsAStopAskedAtAnyOfItsYields) {
  rt::set_global_panic_state(2);
  {
    const rt::TComputeRunScope run;
    EXPECT_EQ(rt::global_panic_state(), 0) << "a run begins with the stop state cleared";
    rt::set_global_panic_state(2);
    rt::ClearStopStateAtRunStart();  // before the first yield: cleared
    EXPECT_EQ(rt::global_panic_state(), 0);
    rt::SetYieldProcess(&StoppingYield, 0);
    rt::MyYieldProcess();
    rt::ClearStopStateAtRunStart();
    EXPECT_EQ(rt::global_panic_state(), 2);
    {
      const rt::TComputeRunScope inner;
      rt::ClearStopStateAtRunStart();
      EXPECT_EQ(rt::global_panic_state(), 2) << "a nested run keeps it too";
    }
    rt::ClearStopStateAtRunStart();
    EXPECT_EQ(rt::global_panic_state(), 2);
    rt::SetYieldProcess(nullptr, 0);
  }
  rt::ClearStopStateAtRunStart();
  EXPECT_EQ(rt::global_panic_state(), 0);
  {
    const rt::TComputeRunScope next;  // a new run does not see the old yields
    rt::set_global_panic_state(2);
    rt::ClearStopStateAtRunStart();
    EXPECT_EQ(rt::global_panic_state(), 0);
  }
}

TEST(ProcessState, ToolWindowAndFolders) {
  EXPECT_EQ(rt::kToolCount, 18);
  const uint8_t saved = rt::current_tool_var();
  rt::set_current_tool_var(rt::kConcordTool);
  EXPECT_EQ(rt::current_tool_var(), 1);
  rt::set_current_tool_var(saved);
  rt::set_global_own_HWnd(1);
  EXPECT_EQ(rt::global_own_HWnd(), 1u);
  rt::set_global_own_HWnd(0);
  const std::u16string saved_temp = rt::TempFolder();
  EXPECT_FALSE(saved_temp.empty());
  EXPECT_EQ(saved_temp.back(), u'/');
  rt::SetTempFolder(u"/tmp/x");
  EXPECT_EQ(rt::TempFolder(), u"/tmp/x/");
  rt::SetTempFolder(saved_temp);
}

}  // namespace
