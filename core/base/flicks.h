#pragma once
// Positions inside clips (items, struck ranges, marks) are integer flicks,
// 705,600,000 per second; VOD times are seconds as doubles.

#include <cstdint>

namespace wq {

inline constexpr int64_t FLICKS = 705'600'000;

// seconds × 705,600,000 rounded half away from zero, saturated to the 64-bit
// range; NaN gives 0.
int64_t flicks_from_seconds(double seconds);

// flicks / 705,600,000 as a double, without rounding.
double seconds_from_flicks(int64_t flicks);

}  // namespace wq
