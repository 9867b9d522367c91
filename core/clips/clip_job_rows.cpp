/*
 * Tells whether a clip is a single plain cut, and tidies clip and render rows that a run left
 * behind. Reading the hidden clips' ids and deleting those clips are separate calls with the same
 * condition, so the ids must be read first and the two conditions must change together.
 */
#include "core/clips/clip_job_rows.h"

#include "core/clips/clip_content.h"
#include "core/clips/clip_rows.h"
#include "core/store/row_reader.h"

namespace wq {

Result<std::optional<bool>> is_plain_bar_clip(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const auto bar, is_bar_clip(db, clip_id));
  if (!bar) return std::optional<bool>();
  if (!*bar) return std::optional<bool>(false);
  // Tested by hand instead of with WQ_TRY, because a failure here is an answer and not an error.
  auto tree = clip_item_tree(db, clip_id);
  if (!tree) return std::optional<bool>(false);
  WQ_TRY(const auto items, list_clip_items(db, clip_id));
  // Groups are items but not pieces: a group around one piece gives one tree entry but two items.
  const bool plain =
      tree->size() == 1 && items.size() == 1 && tree->front().struck.empty() && !tree->front().group;
  return std::optional<bool>(plain);
}

Result<std::vector<int64_t>> hidden_bar_clip_ids(LibraryDb& db) {
  auto statement = db.conn.prepare_cached("SELECT id FROM clips WHERE bar_of IS NOT NULL AND shown = 0");
  if (!statement) return fail(std::move(statement.error()));
  auto ids = collect_rows(*statement, [](const RowReader& read) { return read.int64(0); });
  statement->reset();
  return ids;
}

Result<void> delete_hidden_bar_clips(LibraryDb& db) {
  return db.conn.run("DELETE FROM clips WHERE bar_of IS NOT NULL AND shown = 0");
}

Result<std::vector<int64_t>> reset_cut_off_edit_renders(LibraryDb& db) {
  // The ids are read before the update, which clears the very status the rows are found by.
  auto statement = db.conn.prepare(
      "SELECT clip_id FROM renders WHERE status = 'cutting' AND clip_id IN (SELECT id FROM clips WHERE position "
      "IS NOT NULL) ORDER BY clip_id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_TRY(auto edits, collect_rows(*statement, [](const RowReader& read) { return read.int64(0); }));
  WQ_CHECK(db.conn.run(
      "UPDATE renders SET status = 'waiting' WHERE status = 'cutting' AND clip_id IN (SELECT id FROM clips WHERE "
      "position IS NOT NULL)"));
  return edits;
}

}  // namespace wq
