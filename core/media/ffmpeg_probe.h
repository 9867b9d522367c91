#pragma once
// What a media file holds, learnt from the report FFmpeg prints while opening
// it (no frame is decoded): length, picture size, frame rate, colour, sound
// and codec names; and the grab of one still frame as JPEG. Every run reads
// through the input guards, is registered (so exit kills it) and stops when
// its cancel flag is set. The report parsers are pure and serve reports that
// callers obtained themselves.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

enum class ColourMatrix { unknown = 0, bt709 = 1, bt2020 = 2 };

struct VideoProbe {
  double fps = 30;
  uint32_t width = 0;  // coded, as the stream's pictures are stored
  uint32_t height = 0;
  bool full_range = false;
  ColourMatrix colour = ColourMatrix::unknown;
  // Quarter turns clockwise that show the picture upright (its display
  // matrix), 0 to 3.
  uint8_t turns = 0;
  // The shape of a stored pixel, width to height ("SAR"); 1:1 when not said.
  uint32_t sar_width = 1;
  uint32_t sar_height = 1;
};

struct MediaProbe {
  std::optional<double> duration;
  // Where the container's times begin (FFmpeg's "start"), none when it says none.
  std::optional<double> start;
  std::optional<VideoProbe> video;
  bool has_audio = false;
  // The names of the demuxer that read the file, as the report's first line
  // gives them ("matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2"); empty when unread.
  std::string container;
};

struct ProbeInfo {
  std::optional<double> duration;
  std::optional<double> start;
  bool has_audio = false;
  bool has_video = false;
};

struct Streams {
  std::optional<std::string> video;
  std::optional<std::string> audio;
};

// A file FFmpeg cannot read gives a probe without length, picture or sound;
// only a failure to run FFmpeg (context "run ffmpeg") or a cancel fails.
Result<MediaProbe> probe_media(const std::filesystem::path& ffmpeg, const std::string& input,
                               const std::atomic<bool>* cancel = nullptr);
// The frame rate of the first picture stream (parse_frame_rate), or none.
Result<std::optional<double>> probe_frame_rate(const std::filesystem::path& ffmpeg, const std::string& input,
                                               const std::atomic<bool>* cancel = nullptr);
// The codec names of the first picture stream (cover pictures left out) and
// the first sound stream. Local files only.
Result<Streams> probe_codecs(const std::filesystem::path& ffmpeg, const std::string& input,
                             const std::atomic<bool>* cancel = nullptr);
// One JPEG picture of the input at the time (below 0 read as 0), `width`
// pixels wide with an even height in proportion.
Result<std::string> grab_frame(const std::filesystem::path& ffmpeg, const std::string& input, double seconds,
                               uint32_t width, const std::atomic<bool>* cancel = nullptr);

ProbeInfo parse_probe_output(std::string_view report);
// The frame rate of the first picture stream; NTSC-like rates become exact
// (29.97 as 30000/1001).
std::optional<double> parse_frame_rate(std::string_view report);
// The codec named right after `marker` (": Video: ", ": Audio: ") on the first
// stream line that has it, cover pictures left out.
std::optional<std::string> stream_codec(std::string_view report, std::string_view marker);
// The picture facts of a report, or none without a picture stream with a size.
std::optional<VideoProbe> parse_video_probe(std::string_view report);
// The demuxer's names of the report's first input, empty without one.
std::string parse_container(std::string_view report);

// Whether two paths name the same existing file (links followed).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace wq
