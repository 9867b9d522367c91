#pragma once
// Marks (cuts, chapters, highlights) on VODs and clips. A mark is stored at a
// VOD position (VOD id and flicks), never at a timeline time, so it keeps its
// meaning when the pieces around it move; a VOD's marks are those of its
// whole clip. Every write runs under the revision check of the mark's clip.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_timeline.h"
#include "core/store/library_db.h"

namespace wq {

// A mark for the user on the VOD's whole clip; fails with "That VOD is gone."
// The record's start is the stored position, not the value given.
Result<MarkRecord> add_vod_mark(LibraryDb& db, int64_t vod_id, std::string_view kind, double at,
                                const std::optional<std::string>& text);
// A mark for the user on a clip, at a VOD position the caller mapped.
Result<int64_t> add_clip_mark(LibraryDb& db, int64_t clip_id, int64_t vod_id, std::string_view kind,
                              double at, const std::optional<std::string>& text);
// Moves a VOD's mark to `at` and makes it the user's. A mark over a range
// moves its end by as much, so the range keeps its length.
Result<void> move_mark_checked(LibraryDb& db, int64_t clip_id, std::optional<int64_t> expected_revision,
                               int64_t mark_id, double at);
// Moves a mark of an edit or clip to a position that may lie in another VOD;
// its source stays and its end moves with it as above.
Result<void> move_mark_in_clip(LibraryDb& db, int64_t clip_id, std::optional<int64_t> expected_revision,
                               int64_t mark_id, int64_t vod_id, double at);
// False when the mark is gone.
Result<bool> update_mark_text(LibraryDb& db, int64_t mark_id, const std::optional<std::string>& text);
// A mark that is gone is no failure.
Result<void> delete_mark_row(LibraryDb& db, int64_t mark_id);
// Undo and redo of a VOD's marks: replaces them all; positions in seconds.
Result<void> replace_vod_marks(LibraryDb& db, int64_t vod_id, const std::vector<VodMarkRow>& marks);
// Inside a check. Copies the VOD's chapters and highlights at positions in
// [from, to) (flicks) into the clip, unshifted, without imported_as.
Result<void> copy_vod_marks(LibraryDb& db, int64_t clip_id, int64_t vod_id, int64_t from, int64_t to);

struct MarkOwner {
  int64_t clip_id = 0;
  std::optional<int64_t> vod_id;  // set when the clip is that VOD's whole clip
};
Result<std::optional<MarkOwner>> mark_owner(LibraryDb& db, int64_t mark_id);

}  // namespace wq
