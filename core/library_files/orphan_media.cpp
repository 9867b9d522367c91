/*
 * Sweeps the media folder for files whose name carries a VOD id missing from the given set,
 * keeping names without one.
 */
#include "core/library_files/orphan_media.h"

#include "core/library_files/library_tidy.h"
#include "core/library_files/media_files.h"
#include "core/store/paths.h"

namespace wq {
namespace fs = std::filesystem;

void delete_orphan_media(const fs::path& root, const std::set<int64_t>& vod_ids) {
  sweep_by_vod_id(media_dir(root), vod_ids, vod_id_in_file_name, WithoutVodId::keep);
}

}  // namespace wq
