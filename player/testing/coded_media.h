#pragma once
// Media for the player's tests, made at test time by the real FFmpeg: every
// frame names itself by its brightness. Frame n of a coded file has the luma
// (n × 7 mod 220) + 16 all over, so neighbouring frames differ by 7 levels
// and 220 frames in a row are all different.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/frame.h"
#include "player/timeline.h"

namespace wq::testing {

struct CodedVideo {
  std::uint32_t width = 160;
  std::uint32_t height = 90;
  int fps = 30;
  double seconds = 4;
  // The number of the file's first frame: footage cut from a longer video
  // carries the numbers of the video's frames.
  int first_frame = 0;
  int gop = 30;  // frames between key frames
  // With a sound track (a tone).
  bool sound = false;
  // The samples marked as full range (0–255) instead of limited, their values unchanged.
  bool full_range = false;
};

// A piece of a plan playing `source` from file time `media_start` at timeline time `start`.
PlanPiece file_piece(const std::filesystem::path& source, double start, double length,
                     double media_start = 0);

// Writes an H.264 file (MP4 unless the name says otherwise) and answers its path.
std::filesystem::path make_coded_video(const std::filesystem::path& output, const CodedVideo& video);
// A coded picture (30 fps, 160 × 90) and a 440 Hz tone, one of the two
// starting `offset` seconds after the other, as recordings of live streams
// often do. The container follows the name (MP4, Matroska, MPEG-TS); the
// sound is AAC.
enum class LateStream { picture, sound };
std::filesystem::path make_late_stream_media(const std::filesystem::path& output, LateStream late,
                                             double offset, double seconds = 6);
// Copies a file's streams into an MPEG-TS file.
std::filesystem::path copy_to_transport_stream(const std::filesystem::path& input,
                                               const std::filesystem::path& output);

// The luma of frame `number`.
double coded_luma(std::int64_t number);
// The mean luma of a frame's Y plane.
double mean_luma(const Frame& frame);
// The number of the frame near `expected` (within `reach`) whose luma the
// frame shows, within 2 levels; none when no frame there matches.
std::optional<std::int64_t> coded_frame_number(const Frame& frame, std::int64_t expected, int reach = 6);

// The live processes of that name this process started (not zombies).
std::vector<int> live_children(std::string_view name = "ffmpeg");
// The threads of this process of that name ("decode", "sound").
int threads_named(std::string_view name);

}  // namespace wq::testing
