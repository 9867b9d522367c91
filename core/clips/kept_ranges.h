#pragma once
// The playing sub-ranges of a piece once its struck ranges are taken out.

#include <utility>
#include <vector>

namespace wq {

// A time range in seconds: (start, end).
using SecondsRange = std::pair<double, double>;

// The kept ranges of a piece from `start` to `end` (seconds; callers pass the
// VOD's duration or +infinity for an open end), in ascending order. Struck
// ranges may be unsorted, overlapping, empty, reversed or reach outside the
// piece; kept ranges shorter than 0.04 s are dropped.
std::vector<SecondsRange> kept_ranges(double start, double end, const std::vector<SecondsRange>& struck);

}  // namespace wq
