/*
 * Turns a parsed file into the texts of one row, writes that row with one statement, and reads it
 * back into lists. The two directions meet only in the column texts: what the writers of
 * stored_annotations.h make, the `read_stored_*` calls take apart again. `produced` and
 * `imported_at` are written here but not part of what is read back.
 */
#include "core/annotations/annotation_rows.h"

#include "core/base/unix_time.h"
#include "core/store/row_reader.h"

namespace wq {

VodAnnotationsRow vod_annotations_row(const AnnotationsFile& file) {
  VodAnnotationsRow row;
  row.cast_members = cast_to_json(file.cast);
  row.activity = activity_to_json(file.activity);
  // A file without `produced` leaves the optional empty, and the column becomes NULL.
  if (file.produced) row.produced = produced_to_json(*file.produced);
  row.imported_at = unix_now_seconds();
  row.povs = povs_to_json(file.povs);
  row.contexts = contexts_to_json(file.contexts);
  return row;
}

Result<void> write_vod_annotations(LibraryDb& db, std::int64_t vod_id, const VodAnnotationsRow& row) {
  // The values are bound by position, so columns, placeholders and arguments must keep one order.
  return db.conn.run(
      "INSERT OR REPLACE INTO vod_annotations (vod_id, cast_members, activity, produced, imported_at, povs, "
      "contexts) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      vod_id, row.cast_members, row.activity, row.produced, row.imported_at, row.povs, row.contexts);
}

Result<std::optional<VodAnnotations>> read_annotations(LibraryDb& db, std::int64_t vod_id) {
  auto statement = db.conn.prepare_cached(
      "SELECT cast_members, activity, povs, contexts FROM vod_annotations WHERE vod_id = ?1");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  WQ_TRY(const bool found, statement->step());
  if (!found) return std::optional<VodAnnotations>();
  const RowReader read(*statement);
  WQ_TRY(const std::string cast_text, read.text(0));
  WQ_TRY(const std::string activity_text, read.text(1));
  WQ_TRY(const std::optional<std::string> povs_text, read.optional_text(2));
  WQ_TRY(const std::optional<std::string> contexts_text, read.optional_text(3));
  VodAnnotations annotations;
  WQ_TRY(annotations.cast, read_stored_cast(cast_text));
  WQ_TRY(annotations.activity, read_stored_activity(activity_text));
  // A NULL here or in `contexts` leaves its list empty instead of failing the read.
  if (povs_text) {
    WQ_TRY(annotations.povs, read_stored_povs(*povs_text));
  }
  if (contexts_text) {
    WQ_TRY(annotations.contexts, read_stored_contexts(*contexts_text));
  }
  return std::optional<VodAnnotations>(std::move(annotations));
}

}  // namespace wq
