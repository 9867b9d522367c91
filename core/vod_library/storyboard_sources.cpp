/*
 * Lists the media files of a VOD that get storyboards, compares a finished or half-built board
 * with its media, and clears unwanted boards off the disk. A database error ends the listing with
 * that error, while a listed file that isn't on disk is just dropped. The sweep works from the
 * folder itself and the ids it is handed, without the database.
 */
#include "core/vod_library/storyboard_sources.h"

#include "core/base/file_facts.h"
#include "core/clips/clip_rows.h"
#include "core/library_files/library_files.h"
#include "core/store/paths.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

bool is_plain_file(const fs::path& path) {
  auto facts = own_file_facts(path);
  return facts && facts->is_regular;
}

// Nothing is at the path while its folder is there.
bool source_gone(const fs::path& source) {
  std::error_code error;
  // symlink_status doesn't follow links, so a dangling link still counts as there, as does a path
  // whose lookup fails for another reason.
  if (fs::symlink_status(source, error).type() != fs::file_type::not_found) return false;
  return fs::is_directory(source.parent_path(), error);
}

}  // namespace

Result<std::vector<fs::path>> storyboard_sources(LibraryDb& db, std::int64_t vod_id) {
  std::vector<fs::path> sources;
  auto own = vod_media_file(db, vod_id);
  if (!own) return fail(own.error());
  if (*own) sources.emplace_back(**own);
  auto clips = list_vod_bar_clips(db, vod_id);
  if (!clips) return fail(clips.error());
  for (const ClipRecord& clip : *clips)
    if (clip.status == RenderStatus::ready && clip.file_path) sources.push_back(*clip.file_path);
  for (const FootageFile& file : list_files_of_id(footage_dir(db.paths.root), vod_id))
    sources.push_back(file.path);
  // Filtering comes last so that it covers all three kinds of file; erase_if keeps their order.
  std::erase_if(sources, [](const fs::path& source) { return !is_plain_file(source); });
  return sources;
}

BoardState storyboard_state(const fs::path& board, const MediaStamp& stamp) {
  auto index = open_storyboard(board);
  if (!index) return BoardState::unusable;
  // The stamp is compared before completeness: a fully built board of an older file is stale, not
  // complete.
  if (index->header.stamp != stamp) return BoardState::stale;
  return index->complete() ? BoardState::complete : BoardState::partial;
}

void sweep_storyboard_folder(const fs::path& root, const std::set<std::int64_t>& vods) {
  const fs::path folder = storyboard_path(root, 0, "").parent_path();
  // Collected during the walk and deleted after it, so the folder doesn't change under the
  // iterator.
  std::vector<fs::path> doomed;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    const std::string name = path.filename().string();
    if (name.ends_with(".sb-new")) {
      doomed.push_back(path);
      continue;
    }
    if (!name.ends_with(".sb")) continue;
    const auto vod_id = storyboard_file_vod_id(name);
    // A ".sb" file whose name gives no VOD id is left alone.
    if (!vod_id) continue;
    auto source = storyboard_source(path);
    if (!source || !vods.contains(*vod_id) || source_gone(*source)) doomed.push_back(path);
  }
  for (const fs::path& path : doomed) fs::remove(path, error);
}

}  // namespace wq
