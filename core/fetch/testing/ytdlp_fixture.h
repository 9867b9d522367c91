#pragma once
// Test fixtures for the yt-dlp code: the real Debian yt-dlp behind a wrapper
// that drops the options newer yt-dlp releases know and it doesn't, scripted
// stand-ins for the cases a real run can't show, and media files made with
// FFmpeg at test time.

#include <filesystem>
#include <string>
#include <vector>

#include "core/tools/tool_location.h"

namespace wq::testing {

// A wrapper in `bin` that drops "--no-plugin-dirs" and "--js-runtimes X"
// and runs the system's yt-dlp with the rest.
YtDlpTool system_ytdlp_wrapper(const std::filesystem::path& bin);

// A stand-in yt-dlp: a Python program in `bin` whose body `script` runs with
// `args` (the arguments after the program name) and `log` (appends one line
// to "calls.log" beside it) already defined. Every call logs its arguments
// as one JSON line first.
YtDlpTool stand_in_ytdlp(const std::filesystem::path& bin, const std::string& script);
// The argument lists of the stand-in's calls so far, in order.
std::vector<std::vector<std::string>> stand_in_calls(const std::filesystem::path& bin);

// The body of a stand-in that answers "-J" with a description of the video
// at `media_url` (two seconds, site "generic"); a download copies that video
// with the real FFmpeg into yt-dlp's part file, renames it and names the
// file. `section` is Python (indented by four spaces) run first for section
// downloads: it may fail or wait there.
std::string copying_ytdlp_script(const std::string& media_url, const std::string& section);

// A two-second 320x240 H.264 + AAC MP4 (FFmpeg's test pattern and a tone).
void make_test_video(const std::filesystem::path& file);
// A two-second AAC sound file (.m4a).
void make_test_audio(const std::filesystem::path& file);
// FFprobe's codec names of the file's streams ("h264", "aac"), in order.
std::vector<std::string> probe_stream_codecs(const std::filesystem::path& file);

}  // namespace wq::testing
