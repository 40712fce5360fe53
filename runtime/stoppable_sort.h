// The one sort of the lists a run makes: a stable merge sort whose steps (a
// comparison each) are counted by a TPacedYield, so the host gets its paced
// yields while many rows are compared, and which ends at a stop that pacer
// reports. A stopped sort leaves its range a permutation of what it held:
// every element once, none lost or doubled, in no particular order.
//
//   rt::TPacedYield pace(rt::RunSortStopLevel());
//   if (!rt::StoppableStableSort(v.begin(), v.end(), less, pace)) ...stopped
//
// Unstopped, the order is the one std::stable_sort gives with the same
// comparison (a stable sort's order is unique). Elements need only be movable.
#pragma once
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "runtime/paced_yield.h"
#include "runtime/process_state.h"

namespace rt {

// The stop level of a sort that ends at a stop: `level` inside a compute run;
// outside one, none (a stop state an earlier run left ends no sort the host
// asks for).
inline uint8_t RunSortStopLevel(uint8_t level = 1) { return InComputeRun() ? level : kPacedYieldNeverStops; }

namespace sort_detail {

// Runs this long are sorted by insertion before the merges.
inline constexpr size_t kInsertionRun = 16;

// Stable binary insertion of [first, last); a stop is seen between elements.
template <typename It, typename Less>
bool InsertionSort(It first, It last, Less& less, TPacedYield& pace) {
  for (It i = first + (first == last ? 0 : 1); i < last; ++i) {
    // The first place whose element is greater than *i: equal ones stay before.
    It lo = first, hi = i;
    while (lo < hi) {
      pace.Step();
      const It mid = lo + (hi - lo) / 2;
      if (less(*i, *mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    if (lo != i) {
      auto v = std::move(*i);
      std::move_backward(lo, i, i + 1);
      *lo = std::move(v);
    }
    if (pace.Stopped()) return false;
  }
  return true;
}

// Merges the sorted [first, mid) and [mid, last) in place through `buf`
// (which takes the left run). At a stop the rest of the left run goes back
// into the gap left for it, so the range holds every element once.
template <typename It, typename Less, typename T>
bool Merge(It first, It mid, It last, Less& less, TPacedYield& pace, std::vector<T>& buf) {
  pace.Step();
  if (!less(*mid, *(mid - 1))) return !pace.Stopped();  // already in order
  buf.clear();
  for (It i = first; i < mid; ++i) buf.push_back(std::move(*i));
  auto b = buf.begin();
  const auto b_end = buf.end();
  It out = first, r = mid;
  // The gap [out, r) always holds as many places as the buffer has left.
  while (b != b_end && r != last) {
    if (pace.Step()) break;
    if (less(*r, *b))
      *out++ = std::move(*r++);
    else
      *out++ = std::move(*b++);
  }
  std::move(b, b_end, out);
  return !pace.Stopped();
}

}  // namespace sort_detail

// Sorts [first, last) stably by `less`, one pace step per comparison. False
// when the pacer reported a stop (already at its start, or at any step):
// the range is then a permutation of its elements, not sorted.
template <typename It, typename Less>
bool StoppableStableSort(It first, It last, Less less, TPacedYield& pace) {
  using T = typename std::iterator_traits<It>::value_type;
  const auto n = static_cast<size_t>(last - first);
  if (n < 2) return true;
  if (pace.Stopped()) return false;
  for (size_t at = 0; at < n; at += sort_detail::kInsertionRun) {
    const size_t to = std::min(n, at + sort_detail::kInsertionRun);
    if (!sort_detail::InsertionSort(first + static_cast<std::ptrdiff_t>(at),
                                    first + static_cast<std::ptrdiff_t>(to), less, pace))
      return false;
  }
  std::vector<T> buf;
  for (size_t width = sort_detail::kInsertionRun; width < n; width *= 2) {
    buf.reserve(std::min(width, n));
    for (size_t at = 0; at + width < n; at += 2 * width) {
      const It lo = first + static_cast<std::ptrdiff_t>(at);
      const It mid = lo + static_cast<std::ptrdiff_t>(width);
      const It hi = first + static_cast<std::ptrdiff_t>(std::min(n, at + 2 * width));
      if (!sort_detail::Merge(lo, mid, hi, less, pace, buf)) return false;
    }
  }
  return true;
}

}  // namespace rt
