#include "runtime/stoppable_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "platform/env.h"
#include "runtime/process_state.h"

namespace {

// An element sorted on its key alone; `id` tells equal keys apart, so a
// stable order and a permutation can both be checked.
struct Item {
  int key;
  int id;
};
bool operator==(const Item& a, const Item& b) { return a.key == b.key && a.id == b.id; }
bool ByKey(const Item& a, const Item& b) { return a.key < b.key; }

std::vector<Item> RandomItems(size_t n, int keys, std::mt19937& draw) {
  std::vector<Item> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = {static_cast<int>(draw() % static_cast<unsigned>(keys)), static_cast<int>(i)};
  return v;
}

// Whether v holds the ids 0..n-1, each once.
bool IsPermutation(const std::vector<Item>& v) {
  std::vector<int> ids;
  for (const Item& i : v) ids.push_back(i.id);
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] != static_cast<int>(i)) return false;
  return true;
}

// Unstopped, the order is std::stable_sort's, on lists of every size up to
// a few runs and of sizes about the merges' widths, with few keys (long runs
// of equal ones), many keys, and lists already in order or reversed.
TEST(StoppableSort, GivesTheOrderOfTheStableSortOnListsOfManySizes) {
  rt::set_global_panic_state(0);
  std::mt19937 draw(20261214);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 80; ++n) sizes.push_back(n);
  for (size_t w = 16; w <= 4096; w *= 2)
    for (size_t n : {w - 1, w, w + 1, w + w / 2 + 3}) sizes.push_back(n);
  sizes.push_back(20000);
  for (size_t n : sizes)
    for (int keys : {1, 3, 50, 1 << 30})
      for (int shape = 0; shape < 3; ++shape) {
        std::vector<Item> v = RandomItems(n, keys, draw);
        if (shape == 1) std::stable_sort(v.begin(), v.end(), ByKey);
        if (shape == 2)
          std::stable_sort(v.begin(), v.end(), [](const Item& a, const Item& b) { return a.key > b.key; });
        std::vector<Item> want = v;
        std::stable_sort(want.begin(), want.end(), ByKey);
        rt::TPacedYield pace(rt::kPacedYieldNeverStops);
        ASSERT_TRUE(rt::StoppableStableSort(v.begin(), v.end(), ByKey, pace));
        ASSERT_EQ(v, want) << n << " elements, " << keys << " keys, shape " << shape;
      }
  // Move-only elements, sorted through the pointers they hold.
  std::vector<std::unique_ptr<Item>> rows;
  for (const Item& i : RandomItems(1000, 20, draw)) rows.push_back(std::make_unique<Item>(i));
  std::vector<Item> want;
  for (const auto& r : rows) want.push_back(*r);
  std::stable_sort(want.begin(), want.end(), ByKey);
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  ASSERT_TRUE(rt::StoppableStableSort(
      rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a->key < b->key; }, pace));
  std::vector<Item> got;
  for (const auto& r : rows) got.push_back(*r);
  EXPECT_EQ(got, want);
}

// A clock that moves a whole yield interval at every reading: every check
// of a pacer reaches the host.
struct YieldingClock : platform::Env {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point SteadyNow() override {
    now += rt::kHostYieldInterval;
    return now;
  }
};

struct Host {
  int yields = 0;
  int stop_at = 0;
};
Host g_host;
void HostYield(intptr_t) {
  if (++g_host.yields == g_host.stop_at) rt::set_global_panic_state(1);
}

// A stop at each of the sort's yields in turn (a pacer checking at every
// comparison) ends the sort within a few comparisons: it answers false and
// leaves every element once. A stop asked before the sort moves nothing;
// outside a compute run the stop level of a run's sort never stops.
TEST(StoppableSort, AStopAtEveryYieldLeavesAPermutationOfTheElements) {
  YieldingClock clock;
  const platform::InstalledEnv installed(clock);
  rt::SetYieldProcess(&HostYield, 0);
  std::mt19937 draw(7);
  for (size_t n : {2, 17, 40, 130}) {
    const std::vector<Item> input = RandomItems(n, 5, draw);
    rt::set_global_panic_state(0);
    g_host = Host{};
    {
      std::vector<Item> v = input;
      rt::TPacedYield pace(1, 1);
      ASSERT_TRUE(rt::StoppableStableSort(v.begin(), v.end(), ByKey, pace));
    }
    const int all = g_host.yields;
    ASSERT_GT(all, static_cast<int>(n) - 2);
    for (int stop_at = 1; stop_at <= all; ++stop_at) {
      SCOPED_TRACE(std::to_string(n) + " elements, a stop at yield " + std::to_string(stop_at));
      rt::set_global_panic_state(0);
      g_host = Host{0, stop_at};
      std::vector<Item> v = input;
      rt::TPacedYield pace(1, 1);
      EXPECT_FALSE(rt::StoppableStableSort(v.begin(), v.end(), ByKey, pace));
      EXPECT_TRUE(IsPermutation(v));
      EXPECT_LE(g_host.yields - stop_at, 4) << "comparisons after the stop";
      if (::testing::Test::HasFailure()) return;
    }
  }
  std::vector<Item> v = RandomItems(100, 5, draw);
  const std::vector<Item> input = v;
  rt::set_global_panic_state(1);
  g_host = Host{};
  {
    rt::TPacedYield pace(1, 1);
    EXPECT_FALSE(rt::StoppableStableSort(v.begin(), v.end(), ByKey, pace));
  }
  EXPECT_EQ(v, input);
  EXPECT_EQ(g_host.yields, 0);
  EXPECT_EQ(rt::RunSortStopLevel(), rt::kPacedYieldNeverStops);
  {
    rt::TPacedYield pace(rt::RunSortStopLevel(), 1);
    EXPECT_TRUE(rt::StoppableStableSort(v.begin(), v.end(), ByKey, pace)) << "outside a run";
  }
  {
    const rt::TComputeRunScope run;  // starts with the stop state cleared
    rt::set_global_panic_state(1);
    EXPECT_EQ(rt::RunSortStopLevel(2), 2);
    rt::TPacedYield pace(rt::RunSortStopLevel(), 1);
    EXPECT_FALSE(rt::StoppableStableSort(v.begin(), v.end(), ByKey, pace)) << "inside a run";
  }
  rt::set_global_panic_state(0);
  rt::SetYieldProcess(nullptr, 0);
}

}  // namespace
