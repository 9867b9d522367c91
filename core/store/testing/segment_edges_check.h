#pragma once
// The lines' edges as stored beside what the lines themselves hold, for
// tests to compare after writes. Link wrenquill_core_testing.

#include <string>
#include <vector>

#include "core/store/sqlite.h"

namespace wq::testing {

struct SegmentEdgesState {
  // "id vod start end has_before before_end before_last" of every stored
  // row, by id (NULL shown as "-").
  std::vector<std::string> stored;
  // The same rows as the lines give them, of the lines with a stored row:
  // each VOD's lines in (start, id) order, the last token the folded text's
  // of the last word of the line before.
  std::vector<std::string> from_lines;
  // Ids of the lines without a stored row, and of those listed to be made.
  std::vector<std::string> unstored;
  std::vector<std::string> unmade;
};

// Fails the test on a read that fails. The lines' words must be arrays of
// {"text", "start", "end"} objects, their texts without quotes or
// backslashes.
SegmentEdgesState segment_edges_state(sql::Connection& conn);

}  // namespace wq::testing
