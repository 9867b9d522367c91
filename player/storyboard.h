#pragma once
// The pictures of a storyboard (core/storyboards/storyboard_files.h): the order in
// which its slots are filled, coarse to fine, so that a board half built
// already spans the whole timeline; and one FFmpeg run that grabs, for each
// of up to 8 media times, the keyframe at or before that time, scaled to the
// thumbnail size and coded as JPEG, with the keyframe's exact time.
//
// Each input seeks (not exactly) to the keyframe at or before its time and
// decodes keyframes only; the first frame passes. A transport stream seeks
// coarsely, so its input starts up to 5 s early, every keyframe up to the
// time is logged and the last one passes. showinfo logs each passing frame's
// time; every input's picture gets the timestamp of its input number, so
// the interleaved output keeps the inputs' order.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

// The n slots, each once: for a = 2, 4, 8, … the slots floor(k × n / a) for
// odd k below a, each the first time it comes up, until every slot is taken
// or a passes 2n; then those left, ascending. Its fourth entry (slot 0 when
// there are fewer than four) is slot floor(n / 8).
std::vector<std::uint32_t> storyboard_grab_order(std::uint32_t n);

// One result per asked time: the keyframe's media time (to the microsecond)
// and its JPEG picture; no picture when FFmpeg found no keyframe there (a
// time past the end).
struct StoryboardGrab {
  double time = 0;
  std::optional<std::string> picture;
};

// The FFmpeg run of a batch, apart so that tests can read it.
struct StoryboardRun {
  bool transport_stream = false;
  std::vector<double> seeks;  // one per time
  std::vector<std::string> arguments;
};

StoryboardRun storyboard_run(const std::filesystem::path& media, std::uint32_t width, std::uint32_t height,
                             const std::vector<double>& times);

// Each input's keyframe time from showinfo's lines on standard error: the
// greatest logged for it; none for an input without a frame.
std::vector<std::optional<double>> storyboard_frame_times(std::string_view standard_error,
                                                          const StoryboardRun& run);

// The whole JPEG pictures one after another at the start of the bytes; an
// unfinished last picture is dropped.
std::vector<std::string> cut_jpegs(std::string_view bytes);

// Grabs 1 to 8 times of the media. The FFmpeg child is registered while it
// runs; setting `stop` kills it and fails with the canceled error, and so
// does passing `time_limit`, with its own error. Fails with "run {ffmpeg}"
// around the system's error when FFmpeg can't start, "ffmpeg couldn't read
// its frames: {last line of its errors}" when it fails, and "ffmpeg gave {}
// frames for {} found" when pictures and logged times don't pair up.
Result<std::vector<StoryboardGrab>> build_storyboard(
    const std::filesystem::path& ffmpeg, const std::filesystem::path& media, std::uint32_t width,
    std::uint32_t height, const std::vector<double>& times, const std::atomic<bool>* stop = nullptr,
    std::chrono::milliseconds time_limit = std::chrono::minutes(2));

}  // namespace wq
