#pragma once
// Cutting a plain bar clip (one piece of one VOD, nothing struck): one FFmpeg
// run seeks into a local file of the VOD, cuts the clip's range and encodes
// it in the export encoding, writing a hidden ".{name}.part" beside the
// output and moving it into place only when FFmpeg succeeded. Progress comes
// from FFmpeg's "-progress" lines; the stop flag kills the run.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"
#include "core/footage/footage_lookup.h"

namespace wq {

class ClipProgressReporter;

// The decoders every read of a clip's media may use: the audio ones, a comma,
// the video ones.
std::string clip_decoders();

// Fetches footage that covers the clip (reporting the download's fractions)
// and looks for a local file again: the source, or none when it still isn't
// there.
using FetchClipSource =
    std::function<Result<std::optional<FoundFootage>>(const std::function<void(double)>& on_fraction)>;

struct ClipCut {
  // A file that covers the clip with the VOD time it begins at; none: fetch.
  std::optional<FoundFootage> source;
  double start = 0;  // the clip's range on the VOD, seconds
  double end = 0;
  bool audio_only = false;
  std::filesystem::path ffmpeg;
  std::filesystem::path output;
  ClipEncoding encoding;
  const std::atomic<bool>* stop = nullptr;
  ClipProgressReporter* progress = nullptr;  // none: no reports
  FetchClipSource fetch_source;
};

// The arguments of the cut from `source` (after the program), with
// `temporary` as FFmpeg's output.
std::vector<std::string> cut_clip_args(const ClipCut& cut, const FoundFootage& source,
                                       const std::filesystem::path& temporary);
// The microseconds of FFmpeg's "out_time_us=" progress line; none for other
// lines and for "N/A" and the like.
std::optional<double> ffmpeg_out_time_microseconds(std::string_view line);
// ".{name}.part" beside `output`.
std::filesystem::path part_file_of(const std::filesystem::path& output);

// Makes `cut.output`. Fails with the sentence of what went wrong ("A clip has
// to end after it starts.", "Its footage didn't download.", "ffmpeg couldn't
// make the clip: …") or, once the stop flag is set, the canceled error; no
// half file is left behind either way.
Result<void> cut_clip(const ClipCut& cut);

}  // namespace wq
