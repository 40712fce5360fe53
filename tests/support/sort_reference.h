// Checks a list's multi-level sort against std::stable_sort of its rows by
// keys the test writes itself.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace cv_test {

// -1, 0, 1 as a three-way comparison.
template <typename T>
int Three(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// One sort level: the column pressed, its direction, and the key the test
// compares rows by for it.
template <typename Row>
struct Level {
  int32_t column;
  bool ascending;
  std::function<int(const Row&, const Row&)> compare;
};

// The rows of `list` after it sorts on `levels`, against std::stable_sort of
// `rows` (in the order they were added) on the levels' keys.
template <typename Row, typename List>
void ExpectSortedAsReference(List& list, const std::vector<const Row*>& rows,
                             const std::vector<Level<Row>>& levels) {
  for (size_t l = 0; l < levels.size(); ++l) {
    ASSERT_TRUE(list.Set1Sort(static_cast<int32_t>(l), levels[l].column, 0));
    list.SetSortAscending(static_cast<int32_t>(l), levels[l].ascending);
  }
  list.SortSettings.levels_in_use = static_cast<uint8_t>(levels.size());
  list.DoASort(-1, 0, list.EntryCount() - 1);
  std::vector<const Row*> want = rows;
  std::stable_sort(want.begin(), want.end(), [&levels](const Row* a, const Row* b) {
    for (const Level<Row>& l : levels) {
      const int r = l.compare(*a, *b);
      if (r != 0) return l.ascending ? r < 0 : r > 0;
    }
    return false;
  });
  ASSERT_EQ(list.EntryCount(), static_cast<int32_t>(want.size()));
  for (int32_t i = 0; i < list.EntryCount(); ++i)
    EXPECT_EQ(list.Get(i), want[static_cast<size_t>(i)]) << "row " << i;
}

}  // namespace cv_test
