#pragma once
// Media made with FFmpeg's lavfi sources at test time, read back with
// ffprobe, and a stand-in FFmpeg for a library's bin folder that lists only
// some encoders and runs the real FFmpeg for everything else.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wq::testing {

// testsrc2 at 30 frames a second, with a sine tone unless `sound` is false.
void make_test_video(const std::filesystem::path& file, double seconds, int width, int height, bool sound = true);
// A sine tone alone (the container from the extension: .m4a, .wav).
void make_test_sound(const std::filesystem::path& file, double seconds);
// ffprobe's streams and format of the file (-show_streams -show_format).
nlohmann::json probe_file(const std::filesystem::path& file);
// The first stream of the kind ("video", "audio"), or null.
nlohmann::json stream_of(const nlohmann::json& probed, const std::string& kind);
// bin/ffmpeg: "-hide_banner -encoders" lists `encoders`; anything else runs
// the system's FFmpeg with the same arguments.
void place_stub_ffmpeg(const std::filesystem::path& bin, const std::vector<std::string>& encoders);

}  // namespace wq::testing
