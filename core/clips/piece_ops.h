#pragma once
// Changing one piece or item of a clip in place: splitting a piece, setting
// its range, moving an item among its siblings, removing an item; and the
// playing length of a list of items. Each change runs under the check of the
// piece's clip; a piece or item that is gone is no failure (split answers
// false, the others do nothing).

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_content.h"
#include "core/store/library_db.h"

namespace wq {

// The end of a VOD range once checked against the VOD's duration (none when
// not recorded): "A clip has to end after it starts." unless both are finite,
// start ≥ 0 and end > start; "That's past the end of the video." for a start
// at or after the duration; an end past the duration becomes the duration.
Result<double> checked_vod_range_end(std::optional<double> duration, double start, double end);

// The same for a clip of a VOD, which has to play something: a range that,
// cut to the duration, is shorter than a kept range's least length (0.04 s)
// fails with "Nothing of the video plays there.".
Result<double> checked_clip_range_end(std::optional<double> duration, double start, double end);

// Splits the piece at VOD time t, which must lie more than 0.04 s inside it;
// the second half follows the first among its siblings with the same title,
// struck ranges and origin. False when the piece is gone or t is not inside.
Result<bool> split_piece_at(LibraryDb& db, int64_t piece_id, double t);
// Sets the piece's VOD range (the end always stored); struck ranges and
// marks stay.
Result<void> trim_piece_range(LibraryDb& db, int64_t piece_id, double start, double end);
// Moves a piece or group (with its content) to `index` among its siblings.
Result<void> move_piece_to(LibraryDb& db, int64_t item_id, std::optional<size_t> index);
// Removes the item and everything under it; an emptied group stays and the
// siblings left are numbered 0, 1, 2, … again, in their order.
Result<void> remove_piece_from_clip(LibraryDb& db, int64_t item_id);
// Inside a check. Numbers every sibling list of the clip 0, 1, 2, … in its
// present order, closing the gaps that deletions leave.
Result<void> renumber_siblings(LibraryDb& db, int64_t clip_id);
// The seconds the items' pieces play (open ends at the VOD's duration).
Result<double> items_length(LibraryDb& db, const std::vector<ContentItem>& items);

}  // namespace wq
