#pragma once
// What the player needs to know of a media file before it plays it: its
// length, its picture facts and whether it has sound.

#include <atomic>
#include <filesystem>
#include <optional>

#include "core/base/error.h"
#include "player/frame.h"

namespace wq {

struct MediaInfo {
  std::optional<double> duration{};    // none when FFmpeg reports none
  std::optional<VideoInfo> picture{};  // none without a video stream (cover pictures don't count)
  bool has_sound = false;

  bool operator==(const MediaInfo&) const = default;
};

// Probes the file with FFmpeg. Fails with the probe's error, or with
// "<file> has no picture and no sound." (the home folder shown as "~") when
// FFmpeg finds neither, which is also what a file that isn't media gives.
// Setting `cancel` ends a probe under way (a player closing while FFmpeg
// waits on a stalled source).
Result<MediaInfo> probe_playable(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace wq
