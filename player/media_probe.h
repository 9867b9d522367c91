#pragma once
// What the player needs to know of a media file before it plays it: its
// length, its picture facts and whether it has sound.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "player/frame.h"

namespace wq {

struct MediaInfo {
  // Container time where file time 0 lies (FFmpeg's "start" of the file).
  double container_start = 0;
  std::optional<double> duration{};    // none when FFmpeg reports none
  std::optional<VideoInfo> picture{};  // none without a video stream (cover pictures don't count)
  bool has_sound = false;
  // File time of the picture's first key frame (0 without a picture or
  // sound, or when none was found): FFmpeg's seek to any earlier time lands
  // there in some containers (Matroska), losing the sound before it.
  double first_key_time = 0;

  bool operator==(const MediaInfo&) const = default;
};

// Probes the file with FFmpeg: twice for a local file with picture and
// sound, the second run copying the picture's first packets to find its
// first key frame. Fails with the probe's error, or with "<file> has no
// picture and no sound." (the home folder shown as "~") when FFmpeg finds
// neither, which is also what a file that isn't media gives. Setting
// `cancel` ends a probe under way (a player closing while FFmpeg waits on a
// stalled source).
Result<MediaInfo> probe_playable(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                 const std::atomic<bool>* cancel = nullptr);

// The file time of the first key packet in FFmpeg's framecrc listing of a
// stream's packets, none without one or in a listing not understood.
std::optional<double> parse_first_key_time(std::string_view listing);
// Lists the first packets of the file's picture with FFmpeg: the file time
// of its first key frame, none when FFmpeg finds none. Fails as a run fails.
Result<std::optional<double>> probe_first_key_time(const std::filesystem::path& ffmpeg,
                                                   const std::filesystem::path& file,
                                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace wq
