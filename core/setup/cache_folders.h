#pragma once
// The disk space the library uses: the media folder (downloaded and kept
// videos) and the cache, everything setup and the background work can
// download again.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/store/paths.h"

namespace wq {

// The cache folders of the library root in the order clearing deletes them:
// gpu, models, bin, gpu.partial, emotes, work.
std::vector<std::filesystem::path> cache_folders(const std::filesystem::path& root);

// Bytes in the cache folders together; bytes in the media folder. Missing
// folders count 0 and links are counted as themselves, never followed.
std::uint64_t cache_size(const std::filesystem::path& root);
std::uint64_t media_size(const std::filesystem::path& root);

// Deletes the cache folders with everything in them, in order, skipping
// missing ones, then creates the library's folders again. The first failure
// ends it ("delete {folder}" around the system's error); folders deleted
// before stay deleted.
Result<void> delete_cache_folders(const LibraryPaths& paths);

}  // namespace wq
