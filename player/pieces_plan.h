#pragma once
// The plan of an edit's pieces (core/clips: their VODs, ranges and struck
// stretches) as the library's files cover them now: the pieces' kept ranges
// one after another from 0, each cut wherever the file that plays it
// changes, black where no file covers it. Every plan piece carries the item
// id of the edit piece it plays.

#include <vector>

#include "core/clips/clip_rows.h"
#include "core/footage/footage_lookup.h"
#include "core/store/library_db.h"
#include "player/timeline.h"

namespace wq {

// Looks up the footage of each kept range; the caller holds the library's
// write lock.
Plan plan_of_pieces(const FootagePlaces& places, LibraryDb& library, const std::vector<TreePiece>& pieces);

}  // namespace wq
