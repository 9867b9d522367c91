#pragma once
// Which media files of a VOD get storyboards, and the storyboards folder's
// tidying at start: what the storyboards job decides without FFmpeg.

#include <cstdint>
#include <filesystem>
#include <set>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/storyboards/storyboard_files.h"

namespace wq {

// The VOD's media files in the order their storyboards are built: its
// playable file, the files of its ready bar clips in bar order, then its
// footage files (downloads still written left out); only those that exist
// as plain files. None for a VOD that isn't there.
Result<std::vector<std::filesystem::path>> storyboard_sources(LibraryDb& db, std::int64_t vod_id);

// How a storyboard file stands to the media it is made of.
enum class BoardState {
  unusable,  // missing, or not a storyboard
  stale,     // made of another version of the file
  partial,   // current, with slots still to build
  complete,
};
BoardState storyboard_state(const std::filesystem::path& board, const MediaStamp& stamp);

// Deletes from the storyboards folder every ".sb-new" file left by a start
// that failed, and every storyboard of a VOD not in `vods`, that isn't a
// storyboard, or whose media file is missing from a folder that is there (a
// folder that is missing may be a drive not mounted now). Failures are passed
// over.
void sweep_storyboard_folder(const std::filesystem::path& root, const std::set<std::int64_t>& vods);

}  // namespace wq
