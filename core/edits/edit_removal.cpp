/*
 * Deletes an edit's bar clips and then its own row, collecting the removal facts of each on the
 * way.
 */
#include "core/edits/edit_removal.h"

#include "core/clips/clip_content.h"
#include "core/store/row_reader.h"

namespace wq {

Result<RemovedEdit> delete_edit_rows(LibraryDb& db, int64_t edit_id) {
  RemovedEdit removed;
  // Read first, because the facts have to be gathered while the edit's rows still exist.
  WQ_TRY(removed.edit, clip_removal_facts(db, edit_id));
  WQ_TRY(const auto bar, list_bar_clip_ids(db, edit_id));
  for (int64_t clip_id : bar) {
    WQ_TRY(RemovedClip clip, remove_clip_row(db, clip_id));
    removed.bar.push_back(std::move(clip));
  }
  WQ_CHECK(
      db.conn.run("DELETE FROM clips WHERE id = ?1 AND position IS NOT NULL AND whole_of IS NULL", edit_id));
  if (db.conn.changes() == 0) return fail("That isn't an edit.");
  return removed;
}

}  // namespace wq
