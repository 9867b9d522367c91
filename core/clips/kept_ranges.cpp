/*
 * Sweeps a cursor through the struck ranges in order of their start and collects what lies between
 * them, so overlapping ranges need no merging first.
 */
#include "core/clips/kept_ranges.h"

#include <algorithm>
#include <cmath>

namespace wq {

std::vector<SecondsRange> kept_ranges(double start, double end, const std::vector<SecondsRange>& struck) {
  std::vector<SecondsRange> pairs;
  for (const SecondsRange& range : struck)
    if (range.second > range.first) pairs.push_back(range);  // NaN compares false
  std::stable_sort(pairs.begin(), pairs.end(), [](const SecondsRange& a, const SecondsRange& b) {
    return std::strong_order(a.first, b.first) < 0;
  });

  std::vector<SecondsRange> kept;
  double cursor = start;
  for (const SecondsRange& range : pairs) {
    if (cursor >= end) break;
    if (range.first > cursor) kept.emplace_back(cursor, std::min(range.first, end));
    // A range inside an earlier one must not pull the cursor back: after (2, 8), the range (3, 4)
    // leaves it at 8.
    cursor = std::max(cursor, range.second);
  }
  if (end > cursor) kept.emplace_back(cursor, end);

  std::erase_if(kept, [](const SecondsRange& range) { return range.second - range.first < 0.04; });
  return kept;
}

}  // namespace wq
