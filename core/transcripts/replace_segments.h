#pragma once
// Storing transcript lines: one batch replaces the VOD's segments that begin
// inside a time range and moves the stretch's `reached` mark, in one
// transaction of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/transcripts/word.h"

namespace wq {

// A transcript line ready to be stored: its text, its words (VOD seconds),
// and its start and end.
struct NewSegment {
  std::string text;
  std::vector<Word> words;
  double start = 0;
  double end = 0;
};

// Deletes the VOD's segments whose start lies in [start, end) (from `start`
// on without an end), inserts the lines in order (speaker NULL), and sets the
// stretch's `reached`; all or nothing. Fails when a transaction is already
// open on the connection. The answer is the number of segments deleted.
Result<uint64_t> replace_segments(LibraryDb& db, int64_t vod_id, int64_t stretch_id, double start,
                                  std::optional<double> end, const std::vector<NewSegment>& lines,
                                  double reached);

}  // namespace wq
