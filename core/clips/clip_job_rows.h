#pragma once
// The library reads and writes of the clips job and of the clip work at
// start-up that the clip model has no other use for. Nothing here starts a
// transaction; callers hold the lock that guards the connection.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// Whether the id is a bar clip of exactly one piece that strikes nothing and
// sits in no group: a clip one FFmpeg cut makes. None when the clip is gone;
// a tree that can't be read counts as not plain.
Result<std::optional<bool>> is_plain_bar_clip(LibraryDb& db, int64_t clip_id);

// The bar clips left hidden (cut and never pasted, made and never kept), by id.
Result<std::vector<int64_t>> hidden_bar_clip_ids(LibraryDb& db);
// Deletes them all, with their items, marks and render rows.
Result<void> delete_hidden_bar_clips(LibraryDb& db);
// Edits whose render was cut off by the end of a run wait again; answers
// their ids, by id, so that they are queued again: the render was asked for.
Result<std::vector<int64_t>> reset_cut_off_edit_renders(LibraryDb& db);

}  // namespace wq
