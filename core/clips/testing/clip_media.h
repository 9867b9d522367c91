#pragma once
// Media made with FFmpeg's lavfi sources at test time, read back with
// ffprobe, and a stand-in FFmpeg for a library's bin folder that lists only
// some encoders and runs the real FFmpeg for everything else.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wq::testing {

// testsrc2 at `rate` frames a second, with a sine tone unless `sound` is false.
void make_test_video(const std::filesystem::path& file, double seconds, int width, int height,
                     bool sound = true, int rate = 30);
// A sine tone alone (the container from the extension: .m4a, .wav).
void make_test_sound(const std::filesystem::path& file, double seconds);
// ffprobe's streams and format of the file (-show_streams -show_format).
nlohmann::json probe_file(const std::filesystem::path& file);
// ffprobe's chapters of the file (an array; empty when none or unreadable).
nlohmann::json probe_chapters(const std::filesystem::path& file);
// The brightest pixel (0 to 255) of the grey picture at the time; -1 when
// none could be read.
int brightest_pixel_at(const std::filesystem::path& file, double seconds);
// The first stream of the kind ("video", "audio"), or null.
nlohmann::json stream_of(const nlohmann::json& probed, const std::string& kind);
// bin/ffmpeg: "-hide_banner -encoders" lists `encoders`; anything else runs
// the system's FFmpeg with the same arguments.
void place_stub_ffmpeg(const std::filesystem::path& bin, const std::vector<std::string>& encoders);

}  // namespace wq::testing
