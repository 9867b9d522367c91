/*
 * Sorts each entry of one folder by its name and removes leftovers, judging links as links because
 * symlink_status does not follow them.
 */
#include "desktop/drop_target/drag_temp_dirs.h"

namespace wq {

namespace fs = std::filesystem;

void clear_drag_temp_dirs(const fs::path& folder, const std::optional<std::set<fs::path>>& keep) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    std::string name = entry.path().filename().string();
    std::error_code ignored;
    fs::file_status status = entry.symlink_status(ignored);
    bool plain_file = fs::is_regular_file(status);
    // The first name that matches decides: a folder ending in ".part" stays, even if it also
    // begins with ".dragndrop-".
    if (name.ends_with(".part")) {
      if (plain_file) fs::remove(entry.path(), ignored);
    } else if (name.starts_with(".dragndrop-")) {
      if (fs::is_directory(status)) fs::remove_all(entry.path(), ignored);
    } else if (keep && !name.starts_with(".") && plain_file) {
      if (keep->empty()) {
        fs::remove(entry.path(), ignored);
        continue;
      }
      // `keep` must hold canonical paths, as it is compared with one; a file whose path can't be
      // resolved stays.
      fs::path canonical = fs::canonical(entry.path(), ignored);
      if (!ignored && !keep->contains(canonical)) fs::remove(entry.path(), ignored);
    }
  }
}

}  // namespace wq
