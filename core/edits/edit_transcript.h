#pragma once
// The spoken words of an edit on its own timeline: each piece's VOD
// transcript read once, every segment clipped to the piece's kept ranges and
// moved into edit time, as transcript lines and as captions.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/clips/edit_timeline.h"
#include "core/edits/captions.h"
#include "core/store/library_db.h"

namespace wq {

// Lines in play order (pieces, their kept ranges, segments by start); an
// edit without pieces or transcripts has none.
Result<std::vector<SegmentWords>> edit_transcript_lines(LibraryDb& db, int64_t clip_id);

// Captions sorted by start, none overlapping the next; a caption cut at the
// end of a kept range keeps 0.6 s more only when the next starts later.
Result<std::vector<Caption>> edit_captions(LibraryDb& db, int64_t clip_id);

}  // namespace wq
