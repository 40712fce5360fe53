#include "runtime/process_state.h"

#include <gtest/gtest.h>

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

TEST(ProcessState, YieldCallsTheHostWithItsDataWord) {
  rt::SetYieldProcess(nullptr, 0);
  rt::MyYieldProcess();  // nothing installed: nothing happens
  g_yield = {};
  rt::SetYieldProcess(&CountingYield, 0x1234);
  rt::MyYieldProcess();
  rt::MyYieldProcess();
  EXPECT_EQ(g_yield.calls, 2);
  EXPECT_EQ(g_yield.last_data, 0x1234);
  rt::SetYieldProcess(nullptr, 0);
  rt::MyYieldProcess();
  EXPECT_EQ(g_yield.calls, 2);
}

// n yields in one call are n yields: n host calls, and inside a run they
// mark the run as having yielded (0 calls mark nothing).
TEST(ProcessState, YieldTimesIsThatManyYields) {
  g_yield = {};
  rt::SetYieldProcess(&CountingYield, 0x55);
  for (const int n : {0, 1, 7}) {
    const int before = g_yield.calls;
    rt::MyYieldProcessTimes(n);
    EXPECT_EQ(g_yield.calls - before, n);
  }
  EXPECT_EQ(g_yield.last_data, 0x55);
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

TEST(ProcessState, StopStateChangesInsideTheYield) {
  rt::set_global_panic_state(0);
  EXPECT_FALSE(rt::StopRequested());
  rt::SetYieldProcess(&StoppingYield, 0);
  int steps = 0;
  while (!rt::StopRequested() && steps < 100) {
    ++steps;
    rt::MyYieldProcess();
  }
  EXPECT_EQ(steps, 1);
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
