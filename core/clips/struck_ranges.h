#pragma once
// The struck ranges of a piece as stored in items.struck: a compact JSON array
// of [start, end] flick pairs, e.g. "[[0,705600000]]"; "[]" when empty.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clips/kept_ranges.h"

namespace wq {

using FlickRange = std::pair<int64_t, int64_t>;

std::string struck_to_json(const std::vector<FlickRange>& struck);

// Reads the column text; anything that is not an array of two-integer arrays
// reads as no struck ranges (the piece then plays whole).
std::vector<FlickRange> struck_from_json(std::string_view text);

// Both bounds of every pair converted to seconds.
std::vector<SecondsRange> struck_in_seconds(const std::vector<FlickRange>& struck);

}  // namespace wq
