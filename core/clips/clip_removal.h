#pragma once
// Taking a clip's rows out of the library, and what that leaves to do once
// the transaction commits: the render file to delete (none when the render
// itself was handed out for good, so it stays on disk) and whether its
// copies went out. Files are deleted only after the commit, so a change that
// rolls back never has its rows come back over deleted files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

struct RemovedClip {
  int64_t id = 0;
  std::optional<std::filesystem::path> file;
  bool handed_out = false;
};

// The removal facts of the clip as it is now; a clip that is gone has no file.
Result<RemovedClip> clip_removal_facts(LibraryDb& db, int64_t clip_id);
// Those facts, then the clip's row deleted (its items, marks and render row
// with it) and its bar owner's revision raised when it was shown there.
Result<RemovedClip> remove_clip_row(LibraryDb& db, int64_t clip_id);

// The removal facts of every clip on the VOD's bar, shown or hidden, for a
// caller that takes the VOD's whole clip (and its bar with it) away.
Result<std::vector<RemovedClip>> vod_bar_removals(LibraryDb& db, int64_t vod_id);

}  // namespace wq
