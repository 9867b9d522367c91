#include "core/setup/cache_folders.h"

#include "core/library_files/library_files.h"

namespace wq {

std::vector<std::filesystem::path> cache_folders(const std::filesystem::path& root) {
  return {gpu_dir(root),         models_dir(root), bin_dir(root),
          gpu_staging_dir(root), emotes_dir(root), work_dir(root)};
}

std::uint64_t cache_size(const std::filesystem::path& root) {
  std::uint64_t total = 0;
  for (const auto& folder : cache_folders(root)) total += folder_size(folder);
  return total;
}

std::uint64_t media_size(const std::filesystem::path& root) {
  return folder_size(media_dir(root));
}

Result<void> delete_cache_folders(const LibraryPaths& paths) {
  for (const auto& folder : cache_folders(paths.root)) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error) return fail(system_error(error.value()).context("delete " + home_relative_path(folder)));
  }
  return create_library_dirs(paths);
}

}  // namespace wq
