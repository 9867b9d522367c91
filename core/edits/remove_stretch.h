#pragma once
// Cutting a stretch of edit time out of an edit: pieces wholly inside it are
// deleted, pieces it covers at one end trimmed, a piece it covers in the
// middle split with the middle left out. Groups left empty go, and so do the
// cut marks at and inside the stretch (within 0.02 s). Nothing is struck.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// Fails with the sentences of a refused timeline range, "That clip is gone."
// for a gone edit, and "That stretch can't be cut out of its piece." when a
// piece cannot be split where the stretch ends; nothing is changed then.
Result<void> remove_edit_stretch(LibraryDb& db, int64_t edit_id, double from, double to);
// Cuts [cut_start, cut_end] (VOD seconds) out of the middle of a piece that
// starts at `piece_start`: splits it where the cut ends, then ends the first
// half where the cut starts. When the piece cannot be split there it fails
// with the sentence above and changes nothing, rather than trimming the piece
// and losing its tail.
Result<void> cut_out_of_piece(LibraryDb& db, int64_t piece_id, double piece_start, double cut_start,
                              double cut_end);
// Removes each range in turn (each measured on the timeline the ones before
// left), then the listed items of this edit; items gone or of other clips are
// skipped.
Result<void> remove_from_edit_rows(LibraryDb& db, int64_t edit_id,
                                   const std::vector<std::pair<double, double>>& ranges,
                                   const std::vector<int64_t>& item_ids);

}  // namespace wq
