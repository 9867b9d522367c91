/*
 * Deletes leftovers under the library root and resolves sets of paths. The sweep by VOD id is
 * generic: the caller supplies the function that reads an id from a name and decides what happens
 * to names without one, and the peaks sweep is one such use. File kinds are taken from the entry
 * itself, not from a link's target.
 */
#include "core/library_files/library_tidy.h"

#include <string>

#include "core/base/decimal.h"
#include "core/store/paths.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

std::optional<int64_t> peaks_file_id(std::string_view name) {
  constexpr std::string_view suffix = ".peaks";
  if (!name.ends_with(suffix)) return std::nullopt;
  return parse_int64(name.substr(0, name.size() - suffix.size()));
}

}  // namespace

// An empty `vod_ids` makes every plain file that carries an id a candidate for deletion, so the
// set must be complete before the call.
void sweep_by_vod_id(const fs::path& folder, const std::set<int64_t>& vod_ids,
                     const std::function<std::optional<int64_t>(std::string_view)>& id_of_name,
                     WithoutVodId without_id) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ignored;
    if (!fs::is_regular_file(entry.symlink_status(ignored))) continue;
    const auto id = id_of_name(entry.path().filename().native());
    // With ids {7}, "8.peaks" goes because 8 is absent from the set; "x.peaks" has no id, so
    // `without_id` decides.
    const bool gone = id ? !vod_ids.contains(*id) : without_id == WithoutVodId::remove;
    if (gone) fs::remove(entry.path(), ignored);
  }
}

void remove_scratch(const fs::path& root) {
  std::error_code ignored;
  // These folders hold only what one run makes for itself.
  fs::remove_all(preview_dir(root), ignored);
  fs::remove_all(embed_dir(root), ignored);
  std::error_code error;
  fs::directory_iterator entries(work_dir(root), error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    if (!fs::is_regular_file(entry.symlink_status(ignored))) continue;
    // The work folder is not emptied: other names, such as "12.info.json", stay for later use.
    const std::string name = entry.path().filename().native();
    if (name.starts_with("footage-") || name.starts_with("chat-")) fs::remove(entry.path(), ignored);
  }
}

void sweep_peaks(const fs::path& root, const std::set<int64_t>& vod_ids) {
  sweep_by_vod_id(peaks_dir(root), vod_ids, peaks_file_id, WithoutVodId::remove);
}

// Canonical paths have links and dot parts resolved, so two spellings of one file become a single
// entry. Paths that cannot be resolved are dropped.
std::set<fs::path> canonical_existing(const std::set<fs::path>& paths) {
  std::set<fs::path> out;
  for (const fs::path& path : paths) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (!error) out.insert(canonical);
  }
  return out;
}

}  // namespace wq
