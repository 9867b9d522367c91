/*
 * Walks the media folder once and removes the regular files whose name carries an id missing from
 * the given set.
 */
#include "core/transcription/orphan_media.h"

#include "core/store/paths.h"
#include "core/transcription/media_files.h"

namespace wq {
namespace fs = std::filesystem;

void delete_orphan_media(const fs::path& root, const std::set<int64_t>& vod_ids) {
  std::error_code error;
  fs::directory_iterator entries(media_dir(root), error);
  if (error) return;
  for (const fs::directory_entry& entry : entries) {
    std::error_code ignored;
    // The entry itself is examined, not its target, so symbolic links are left alone.
    if (!fs::is_regular_file(entry.symlink_status(ignored))) continue;
    auto id = vod_id_in_file_name(entry.path().filename().string());
    if (id && !vod_ids.contains(*id)) fs::remove(entry.path(), ignored);
  }
}

}  // namespace wq
