#pragma once
// A VOD's peaks file: "<vod id>.peaks" in the library's peaks folder, one
// level byte (0 for -60 dBFS and below, 255 for 0 dBFS) per tenth of a second
// from the start of the VOD, no header. A write goes to a temporary file
// first and is renamed over the old one, so readers never see half a file.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/base/file_ops.h"

namespace wq {

std::filesystem::path peaks_path(const std::filesystem::path& peaks_folder, int64_t vod_id);

// Creates the folder when missing; replaces the file as a whole. A failed
// rename removes the temporary file and keeps the old peaks.
Result<void> write_peaks(const std::filesystem::path& peaks_folder, int64_t vod_id,
                         const std::vector<uint8_t>& levels, FileOps& files = real_file_ops());

// The file's bytes; a missing file fails with the system's not-found error.
Result<std::vector<uint8_t>> read_peaks(const std::filesystem::path& peaks_folder, int64_t vod_id);

}  // namespace wq
