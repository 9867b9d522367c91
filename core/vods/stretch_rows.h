#pragma once
// Stretch rows and transcript lines: listing a VOD's stretches, inserting
// finished ones, and reading the transcript lines of a time range. Callers
// hold the lock that guards the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/stretch_record.h"

namespace wq {

// The stretch with the id, or none.
Result<std::optional<StretchRecord>> get_stretch(LibraryDb& db, int64_t stretch_id);
// The VOD's stretches by start, then id.
Result<std::vector<StretchRecord>> list_stretches(LibraryDb& db, int64_t vod_id);
// The VOD's stretches that are not done, by id.
Result<std::vector<StretchRecord>> list_open_stretches(LibraryDb& db, int64_t vod_id);
// A stretch born done (progress 1); the new id.
Result<int64_t> insert_done_stretch(LibraryDb& db, int64_t vod_id, double start, std::optional<double> end,
                                    const std::optional<std::string>& model);

// One transcript line as the front end reads it.
struct SegmentLine {
  double start = 0;
  double end = 0;
  std::string text;
  std::optional<std::string> speaker;
};

// The lines starting in [from, to), or from `from` on when there is no `to`,
// by start.
Result<std::vector<SegmentLine>> read_transcript_lines(LibraryDb& db, int64_t vod_id, double from,
                                                       std::optional<double> to);

}  // namespace wq
