#pragma once
// What an edit's render is made of: for every kept stretch of its pieces,
// the files that cover it one after another (a file's own time line is VOD
// time less the file's offset), with black and silence where nothing covers
// a piece that can't play (a hole).

#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_rows.h"
#include "core/footage/footage_lookup.h"
#include "core/renders/render_pieces.h"
#include "core/store/library_db.h"

namespace wq {

// Fails with "The footage of “{title}” isn't here yet." where nothing covers
// a stretch of a piece that is no hole.
Result<std::vector<RenderSegment>> edit_render_segments(const FootagePlaces& places, LibraryDb& db,
                                                        const std::vector<TreePiece>& pieces);

// Whether some piece that can play comes from a VOD with pictures (a VOD
// that can't be read counts as one).
bool edit_has_video(LibraryDb& db, const std::vector<TreePiece>& pieces);

}  // namespace wq
