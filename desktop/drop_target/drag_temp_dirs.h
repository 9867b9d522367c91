#pragma once
// Clearing what dropped and handed-over files leave in the received folders:
// partial copies, the scratch folders of drags, and files no VOD refers to.

#include <filesystem>
#include <optional>
#include <set>

namespace wq {

// In `folder`: deletes plain files whose name ends ".part" and folders (not
// links) whose name begins ".dragndrop-". With a `keep` set, also deletes each
// plain file whose name does not begin with "." when the set is empty or the
// file's canonical path is not in it. An unreadable folder is skipped and
// every error is ignored.
void clear_drag_temp_dirs(const std::filesystem::path& folder,
                          const std::optional<std::set<std::filesystem::path>>& keep);

}  // namespace wq
