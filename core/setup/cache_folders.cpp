/*
 * Builds one list of deletable folders that both the size count and the repair go through, so the
 * bytes reported as cache belong to the same folders a repair deletes. The list is recomputed from
 * the root on each call and holds paths that may not exist.
 */
#include "core/setup/cache_folders.h"

#include "core/library_files/library_files.h"
#include "core/setup/model_catalogue.h"

namespace wq {

namespace {

// The catalogue models setup downloaded, and the staging folders of their
// installs (an unfinished download).
void add_downloaded_models(const std::filesystem::path& models, std::vector<std::filesystem::path>& into) {
  for (const SpeechModel* model : {&cpu_speech_model(), &gpu_speech_model()}) {
    const auto folder = models / model->id;
    // The finished folder is listed only when this check accepts it, the staging folder
    // regardless: an id "m" gives ".m.partial".
    if (model_folder_checked(folder)) into.push_back(folder);
    into.push_back(models / ("." + model->id + ".partial"));
  }
}

}  // namespace

std::vector<std::filesystem::path> cache_folders(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> folders{gpu_dir(root)};
  add_downloaded_models(models_dir(root), folders);
  for (const auto& folder : {bin_dir(root), gpu_staging_dir(root), emotes_dir(root), work_dir(root)})
    folders.push_back(folder);
  return folders;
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
    // A missing folder sets no error here, so only a real failure ends the loop.
    std::filesystem::remove_all(folder, error);
    if (error) return fail(system_error(error.value()).context("delete " + home_relative_path(folder)));
  }
  return create_library_dirs(paths);
}

}  // namespace wq
