// Splitting a run's total bytes into equal divisions, for dispersion.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

// The upper boundaries of `divisions` equal parts of `total_bytes`: entry i is
// total * (i + 1) / divisions, so the last entry is the total. Empty when
// `divisions` is below 1.
std::vector<int64_t> ComputedByteDivisions(int32_t divisions, int64_t total_bytes);

// The division that a byte position falls in: the first d whose boundary lies
// above the position; the number of divisions when it lies past the last.
int32_t CorrectDivision(int64_t byte_position, const std::vector<int64_t>& boundaries);

}  // namespace rt
CV_RT_END
