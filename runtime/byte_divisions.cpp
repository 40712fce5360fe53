/*
 * Splits a byte total into cumulative, near-equal boundaries, and finds the division a byte
 * position lies in by binary search over those boundaries.
 */
#include "runtime/byte_divisions.h"

#include <algorithm>

namespace rt {

std::vector<int64_t> ComputedByteDivisions(int32_t divisions, int64_t total_bytes) {
  std::vector<int64_t> bounds;
  if (divisions < 1) return bounds;
  if (total_bytes < 0) total_bytes = 0;
  bounds.reserve(static_cast<size_t>(divisions));
  for (int32_t i = 0; i < divisions; ++i)
    bounds.push_back(static_cast<int64_t>(static_cast<__int128>(total_bytes) * (i + 1) / divisions));
  return bounds;
}

int32_t CorrectDivision(int64_t byte_position, const std::vector<int64_t>& boundaries) {
  if (byte_position < 0) return 0;
  const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), byte_position);
  return static_cast<int32_t>(it - boundaries.begin());
}

}  // namespace rt
