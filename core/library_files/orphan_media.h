#pragma once
// Media files left behind by VODs that are gone.

#include <cstdint>
#include <filesystem>
#include <set>

namespace wq {

// In the media folder of `root`: deletes every plain file whose name carries
// the id of a VOD (vod_id_in_file_name: "Talk [3].mkv", "3.mp4") that is not
// in `vod_ids`. Folders, links and names without an id stay. An unreadable
// folder and every deletion error are ignored.
void delete_orphan_media(const std::filesystem::path& root, const std::set<int64_t>& vod_ids);

}  // namespace wq
