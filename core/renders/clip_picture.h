#pragma once
// A clip's picture: the first frame of its render file, 160 pixels wide with
// an even height in proportion, as a PNG file in the library's clip-thumbs
// folder. FFmpeg runs registered (exit kills it) and within a time limit, so
// a file that makes it hang never holds up the job that asked.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

// The arguments (after the program) that write the picture of `render_file`
// to `picture_file`.
std::vector<std::string> clip_picture_args(const std::filesystem::path& render_file,
                                           const std::filesystem::path& picture_file);
// The temporary file a picture is written to before it moves into place:
// the picture's name with its extension replaced by "<writer>.png", one name
// per writer ("again" for the pictures job), so two writers making the same
// clip's picture at once never write into each other's file.
std::filesystem::path picture_temporary(const std::filesystem::path& picture_file,
                                        std::string_view writer = "again");

// Makes the folder and the picture. Fails with context "run ffmpeg" when
// FFmpeg can't run or runs past `time_limit`, and with "ffmpeg couldn't read
// the clip's first frame" when it fails.
Result<void> make_clip_picture(const std::filesystem::path& ffmpeg, const std::filesystem::path& render_file,
                               const std::filesystem::path& picture_file,
                               std::chrono::milliseconds time_limit = std::chrono::seconds(60));

}  // namespace wq
