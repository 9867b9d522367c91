#pragma once
// Rewrapping a VOD's finished footage as its MP4 video: FFmpeg copies the
// first picture and sound streams without re-encoding and puts the index at
// the front, so the web view plays the file from its start. FFmpeg writes
// under a temporary name beside the target (".<name>.part"), which takes the
// target's name only once FFmpeg succeeded.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/fetch/ytdlp_download.h"

namespace wq {

// The share of the remux an FFmpeg progress line tells ("out_time_us=" and
// microseconds), clamped to 0..1 of `duration` seconds; none for other lines
// and for values that aren't numbers.
std::optional<double> remux_progress(std::string_view line, double duration);

// "<folder>/.<name>.part" beside the target.
std::filesystem::path remux_temporary_path(const std::filesystem::path& target);

// Remuxes `location` (a file, or a footage address on our loopback media
// server) into `target`, reporting the remux's share done. A set `stop` kills
// FFmpeg and fails with the canceled error; a stop and a failed FFmpeg both
// delete the temporary file. Fails with "ffmpeg couldn't make the video: "
// and the end of FFmpeg's error output when FFmpeg fails.
Result<void> remux_to_mp4(const std::filesystem::path& ffmpeg, const std::string& location,
                          const std::filesystem::path& target, double duration, const std::atomic<bool>& stop,
                          const DownloadFraction& on_progress);

}  // namespace wq
