#pragma once
// The disk space the library uses: the media folder (downloaded and kept
// videos) and the cache, what setup and the background work downloaded and
// can download again.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/error.h"
#include "core/store/paths.h"

namespace wq {

// What a repair deletes under the library root, in order: the gpu folder;
// in the models folder, the catalogue models' folders that setup assembled
// from checked downloads and their staging folders (a model placed by hand
// is the user's, never deleted); then bin, gpu.partial, emotes and work.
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
