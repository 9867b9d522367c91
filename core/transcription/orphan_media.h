#pragma once
// Media files left behind by VODs that are gone.

#include <cstdint>
#include <filesystem>
#include <set>

namespace wq {

// In the media folder of `root`: deletes every plain file whose name carries
// " [<id>]" (a signed decimal 64-bit id) at its end or right before a ".",
// where the id is not in `vod_ids`. An unreadable folder and every deletion
// error are ignored.
void delete_orphan_media(const std::filesystem::path& root, const std::set<int64_t>& vod_ids);

}  // namespace wq
