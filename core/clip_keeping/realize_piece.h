#pragma once
// Keeping a piece of a VOD whose footage is about to go: the piece becomes a
// VOD of its own ("realized") with its share of the source's transcript, chat
// and finished stretches moved to start at 0, and the piece item is pointed at
// it. Both steps rely on the caller's transaction, which it rolls back when a
// step fails.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/clips/struck_ranges.h"
#include "core/store/library_db.h"

namespace wq {

// The new VOD's id. Fails with "That VOD is gone." when the source row is
// missing, and refuses a piece whose end is not after its start.
Result<int64_t> realize_piece(LibraryDb& db, int64_t source_vod_id, double start, double end);

// Points the item at the realized VOD, playing it from 0 to end − start
// (flicks), under the clip's revision check; raises the revisions of the clip
// and of the bar it is shown on. Fails with "That clip is gone." or a stale
// error.
Result<void> repoint_piece_to_realized(LibraryDb& db, int64_t clip_id,
                                       std::optional<int64_t> expected_revision, int64_t item_id,
                                       int64_t new_vod_id, int64_t end_flicks, int64_t start_flicks,
                                       const std::vector<FlickRange>& struck, int64_t origin);

}  // namespace wq
