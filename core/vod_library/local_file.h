#pragma once
// A video or sound file on this computer, checked and described as the facts
// of a local VOD: its full path (absolute, links resolved) is both the VOD's
// platform id and its link, so the same file added twice finds the same VOD.
// Every refusal is one sentence naming the file.
//
// Blocks while FFmpeg reads the file: run it on a worker thread or the
// blocking pool.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/paths.h"
#include "core/vods/vod_info.h"

namespace wq {

inline constexpr std::string_view kFfmpegMissing =
    "ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.";

struct LocalFile {
  VodInfo info;           // platform "local"
  std::string full_path;  // the file's full path as text
};

// The checks, in order: not on another computer, a media extension, the full
// path resolvable, still a media extension, a regular file, readable, FFmpeg
// finds a picture or a sound stream in it, and it lies outside the program's
// own data (the library folder and the application-data folder). A full path
// that is not UTF-8 is refused too: stored as text it would name no file.
// Without FFmpeg nothing is checked: the sentence that it is missing. A
// `received` file is one the library itself took in: it may lie in the
// library's media folder.
Result<LocalFile> read_local_file(const std::optional<std::filesystem::path>& ffmpeg,
                                  const std::string& given, const LibraryPaths& paths, bool received = false);

}  // namespace wq
