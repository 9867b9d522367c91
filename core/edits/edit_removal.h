#pragma once
// Taking an edit's rows out of the library: its bar clips one by one, then
// the edit itself (its items, marks and render row go with it). Files are
// left for the caller to delete once the transaction has committed.

#include <cstdint>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_removal.h"
#include "core/store/library_db.h"

namespace wq {

struct RemovedEdit {
  RemovedClip edit;              // the render file stays when it went out for good
  std::vector<RemovedClip> bar;  // in bar order
};

// Inside the caller's transaction. Fails with "That isn't an edit." for a
// VOD's whole clip, a bar clip or a gone id; the caller rolls back, so the
// bar clips come back too.
Result<RemovedEdit> delete_edit_rows(LibraryDb& db, int64_t edit_id);

}  // namespace wq
