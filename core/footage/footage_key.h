#pragma once
// Footage is named by its key, "<vod id>-<start ms>-<end ms>": the file of
// the range 90 s to 210 s of VOD 12 is footage/12-90000-210000.mkv, and the
// media server finds footage (the growing file of the download in progress
// too) by the same key.

#include <cstdint>
#include <filesystem>
#include <string>

namespace wq {

// Seconds as whole milliseconds: rounded to the nearest (halves away from
// zero), saturating at the 64-bit limits; NaN is 0.
std::int64_t footage_millis(double seconds);

std::string footage_key(std::int64_t vod_id, double start, double end);

// The footage download in progress (at most one runs at a time). Published
// once its growing file has a first playable end.
struct RunningFootage {
  std::filesystem::path part_file;  // the growing file in the work folder
  std::int64_t vod_id = 0;
  double start = 0;       // seconds of VOD time
  double end = 0;         // seconds of VOD time
  double usable_end = 0;  // start plus the playable end of part_file

  std::string key() const { return footage_key(vod_id, start, end); }
};

}  // namespace wq
