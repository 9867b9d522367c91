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
  // A local file with picture and sound whose container's seek to a time
  // before the picture's first key frame lands on that frame for the sound
  // too, losing the sound before it: Matroska (and WebM), MPEG-TS, and MP4
  // or MOV when the picture begins with frames that aren't key frames. AVI
  // and FLV read on from the file's start instead. The sound then looks the
  // frame up (probe_first_key_time) before a seek.
  bool seek_lands_on_key = false;

  bool operator==(const MediaInfo&) const = default;
};

// Probes the file with one FFmpeg run. Fails with "<file> can't be opened:
// it isn't there." (or why else it can't be read) for a local file, with
// the probe's error, or with "<file> has no picture and no sound." (the
// home folder shown as "~") when FFmpeg finds neither, which is also what a
// file that isn't media gives. Setting `cancel` ends a probe under way (a player closing while
// FFmpeg waits on a stalled source).
Result<MediaInfo> probe_playable(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                 const std::atomic<bool>* cancel = nullptr);

// The file time of the first key packet in FFmpeg's framecrc listing of a
// stream's packets, none without one or in a listing not understood.
std::optional<double> parse_first_key_time(std::string_view listing);
// Lists the first packets of the file's picture with FFmpeg: the file time
// of its first key frame (from the file's own zero, as the decoders take
// it), none when FFmpeg finds none. Fails as a run fails.
Result<std::optional<double>> probe_first_key_time(const std::filesystem::path& ffmpeg,
                                                   const std::filesystem::path& file,
                                                   const std::atomic<bool>* cancel = nullptr);

}  // namespace wq
