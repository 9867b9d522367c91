/*
 * Reads and updates the render row of a clip, keyed by clip id. A render goes through in two
 * steps: render_make names the next file without reserving the number, and finish_render later
 * stores the make read back from that file's name. The handed-out level is a small number that
 * rises from 0 to 1 or 2 and goes back to 0 on reset.
 */
#include "core/clips/render_rows.h"

#include "core/base/flicks.h"
#include "core/clips/render_make.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

Result<int64_t> handed_out_of(LibraryDb& db, int64_t clip_id) {
  auto level = db.conn.query_int64("SELECT handed_out FROM renders WHERE clip_id = ?1", clip_id);
  if (!level) return fail(std::move(level.error()));
  // A missing row and an empty column both read as 0, so neither counts as handed out.
  return level->value_or(0);
}

}  // namespace

Result<void> set_render_encoding(LibraryDb& db, int64_t clip_id,
                                 const std::optional<ClipEncoding>& encoding) {
  std::optional<std::string> text;
  if (encoding) text = clip_encoding_json(*encoding);
  return db.conn.run("UPDATE renders SET encoding = ?2 WHERE clip_id = ?1", clip_id, text);
}

Result<void> mark_render_handed_out(LibraryDb& db, int64_t clip_id) {
  // max keeps a level of 2 from being lowered to 1 by a later mark.
  return db.conn.run("UPDATE renders SET handed_out = max(handed_out, 1) WHERE clip_id = ?1", clip_id);
}

Result<void> hand_out_render(LibraryDb& db, int64_t clip_id) {
  return db.conn.run("UPDATE renders SET handed_out = 2 WHERE clip_id = ?1", clip_id);
}

Result<void> reset_render_handed_out(LibraryDb& db, int64_t clip_id) {
  return db.conn.run("UPDATE renders SET handed_out = 0 WHERE clip_id = ?1", clip_id);
}

Result<bool> render_was_handed_out(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const int64_t level, handed_out_of(db, clip_id));
  return level != 0;
}

Result<bool> render_handed_out_level(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const int64_t level, handed_out_of(db, clip_id));
  return level == 2;
}

Result<std::filesystem::path> render_make(LibraryDb& db, int64_t clip_id, std::string_view extension) {
  auto make = db.conn.query_int64("SELECT make FROM renders WHERE clip_id = ?1", clip_id);
  if (!make) return fail(std::move(make.error()));
  // A stored make of 3 gives 4. Calls before the next finish_render with a file answer the same
  // number again.
  const int64_t next = make->has_value() ? **make + 1 : 1;
  return render_file_path(db.paths.root, clip_id, next, extension);
}

Result<bool> finish_render(LibraryDb& db, int64_t clip_id, double start, double end, RenderStatus status,
                           const std::optional<std::filesystem::path>& file,
                           const std::optional<std::string>& error) {
  std::optional<std::string> extension;
  std::optional<int64_t> make;
  std::optional<std::string> file_text;
  if (file) {
    // Parsed before the update runs, so a refused file returns its error with the row untouched.
    WQ_TRY(auto parsed, parse_render_make(db.paths.root, clip_id, *file));
    extension = std::move(parsed.first);
    make = parsed.second;
    file_text = path_text(*file);
  }
  // The condition and the write are one statement, so a change to the clip's
  // items lands wholly before or after it. A piece that runs to the VOD's end
  // spans up to the VOD's duration, as its clip record reads.
  WQ_CHECK(db.conn.run(
      "UPDATE renders SET status = ?4, file_ext = coalesce(?5, file_ext), file_path = coalesce(?7, "
      "file_path), error = "
      "?6, make = CASE WHEN ?5 IS NULL THEN make ELSE ?8 END WHERE clip_id = ?1 AND EXISTS (SELECT 1 FROM "
      "items WHERE "
      "clip_id = ?1 AND parent IS NULL AND start = ?2 AND (end = ?3 OR (end IS NULL AND ?3 = (SELECT "
      "CAST(round(duration * 705600000.0) AS INTEGER) FROM vods WHERE id = items.vod_id))) ORDER BY "
      "position, id LIMIT 1)",
      clip_id, flicks_from_seconds(start), flicks_from_seconds(end), render_status_name(status), extension,
      error, file_text, make));
  // No rows changed means that the clip has no render row or no longer covers the cut. The range
  // is compared as whole flicks, so 12.5 s has to be exactly 8820000000. Without a file the old
  // extension, path and make stay, while status and error are overwritten either way, which clears
  // an old error on success. The count belongs to the last statement run, so nothing may run in
  // between.
  return db.conn.changes() > 0;
}

}  // namespace wq
