#pragma once
// Small file helpers of the library folder: folder sizes, footage file names,
// and touching a file's time (extensions and MIME types: media_types.h).
// None keeps state; any thread may call them. What cannot be read counts as
// nothing (0 bytes, no entry) rather than as an error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace wq {

// Size in bytes of a file, or of a folder with everything in it. A symbolic
// link counts as itself and is not followed. Never fails: unreadable is 0.
std::uint64_t folder_size(const std::filesystem::path& path);

// A footage file name "<vod id>-<start ms>-<end ms>[.anything]".
struct FootageSpan {
  std::int64_t vod_id = 0;
  double start = 0;  // seconds
  double end = 0;    // seconds
};
std::optional<FootageSpan> leading_id_of_file_name(const std::filesystem::path& path);

struct FootageFile {
  std::filesystem::path path;
  double start = 0;  // seconds
  double end = 0;    // seconds
};
// The footage files of one VOD in a folder, in listing order; files still
// being written (".part" in the name), folders and links are skipped.
std::vector<FootageFile> list_files_of_id(const std::filesystem::path& folder, std::int64_t vod_id);

// Sets the last-modified time of an existing file (never creates one).
Result<void> touch_file(const std::filesystem::path& path, std::chrono::system_clock::time_point time);
// Sets the last-access time of an existing file and leaves its modified
// time: how a use of footage is marked, since the modified time is part of
// the identity a storyboard of the file keeps.
Result<void> mark_file_used(const std::filesystem::path& path, std::chrono::system_clock::time_point time);

}  // namespace wq
