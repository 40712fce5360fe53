// Yields to the host from a loop whose steps are a few instructions (a
// sort's comparisons, a line's words): Step() only counts, inline; at every
// `stride`-th step it reads the steady clock (MyYieldProcessNow), which calls
// the host once kHostYieldInterval has passed since its last call, from
// whatever loop (runtime/process_state.h). Step() answers whether the stop
// state has reached `stop_level`, read at those same checks, so a loop reads
//   rt::TPacedYield pace;
//   for (...) { if (pace.Step()) break; ... }
// A yield throws only when the host's yield method throws. Any other loop
// calls MyYieldProcess at each step.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/freed_memory.h"
#include "platform/rt_visibility.h"
#include "runtime/process_state.h"

CV_RT_BEGIN
namespace rt {

// The least time between two calls of the host's yield method.
inline constexpr std::chrono::milliseconds kPacedYieldInterval = kHostYieldInterval;
// The stop level of a pacer that only yields (a save, or a sort whose list
// is answered whole, is never left half done; the stop takes effect after it).
inline constexpr uint8_t kPacedYieldNeverStops = 0xFF;

class TPacedYield {
 public:
  explicit TPacedYield(uint8_t stop_level = 1, uint32_t stride = 256);
  bool Step() {
    if (++count_ < stride_) return stopped_;
    count_ = 0;
    return Check();
  }
  // Reads the clock and the stop state now (yielding when due).
  bool Check();
  bool Stopped() const { return stopped_; }
  // The host's calls made at this pacer's checks.
  int64_t Yields() const { return yields_; }

 private:
  uint32_t count_ = 0;
  uint32_t stride_;
  uint8_t stop_level_;
  bool stopped_ = false;
  int64_t yields_ = 0;
};

// Empties a container of many nodes (a count kept in a map) one node at a
// time, each a step of `pace`, whatever the stop state, the allocator
// settling the freed blocks every few hundred nodes: a large count is never
// given back in one stretch without a yield. One pacer goes over the parts
// of a count held in many small containers.
template <typename Nodes>
void ClearWithYields(Nodes& nodes, TPacedYield& pace) {
  while (!nodes.empty()) {
    nodes.erase(nodes.begin());
    pace.Step();
    if (nodes.size() % 256 == 0) platform::SettleFreedBlocks();
  }
}
template <typename Nodes>
void ClearWithYields(Nodes& nodes) {
  TPacedYield pace(kPacedYieldNeverStops);
  ClearWithYields(nodes, pace);
}

// A vector this long or longer moves to a larger block in pieces of
// kGrowthPiece values, the host called between (ResizeWithYields,
// AppendWithYields, a list's rows).
inline constexpr size_t kLargeVector = size_t{1} << 18;
inline constexpr size_t kGrowthPiece = 16384;

// Resizes a vector of plain values to `n`, the host called on the way: a
// vector of millions of values takes milliseconds to move to a larger block
// and to fill (its fresh memory touched for the first time). The values are
// moved and the new ones made in pieces, each piece a check of `pace`; a
// larger block takes twice the old room at least. Where a yield throws, the
// vector is as it was.
template <typename T>
void ResizeWithYields(std::vector<T>& v, size_t n, TPacedYield& pace) {
  static_assert(std::is_trivially_copyable_v<T>);
  constexpr size_t kPiece = kGrowthPiece;
  if (n <= v.capacity()) {
    v.resize(n);
    return;
  }
  std::vector<T> grown;
  grown.reserve(std::max(n, 2 * v.capacity()));
  for (size_t at = 0; at < v.size(); at += kPiece) {
    grown.insert(grown.end(), v.begin() + static_cast<ptrdiff_t>(at),
                 v.begin() + static_cast<ptrdiff_t>(std::min(v.size(), at + kPiece)));
    pace.Check();
  }
  while (grown.size() < n) {
    grown.resize(std::min(n, grown.size() + kPiece));
    pace.Check();
  }
  v.swap(grown);
}

// Appends to a vector of plain values that may grow to millions (a run's
// hits): a large one moves to its larger block with the host called on the
// way (ResizeWithYields), whatever the stop state.
template <typename T>
void AppendWithYields(std::vector<T>& v, const T& value) {
  if (v.size() < v.capacity() || v.size() < kLargeVector) {
    v.push_back(value);
    return;
  }
  TPacedYield pace(kPacedYieldNeverStops);
  ResizeWithYields(v, v.size() + 1, pace);
  v.back() = value;
}

}  // namespace rt
CV_RT_END
