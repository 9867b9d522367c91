/*
 * Writes marks to the marks table and looks up which clip a mark belongs to. The adds, moves, text
 * edits, deletes and replacements hand checked_change a clip id and a lambda with the SQL, while
 * copy_vod_marks runs its statement directly and relies on the check its caller holds. A function
 * given only a VOD id finds the whole clip first, and one given only a mark id reads the mark's
 * clip_id first, because the check needs a clip. Positions come in as seconds and are stored as
 * flicks; the copy takes its bounds in flicks already.
 */
#include "core/marks/clip_marks.h"

#include "core/base/unix_time.h"
#include "core/clips/clip_content.h"
#include "core/base/flicks.h"
#include "core/clips/revision_check.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

MarkRow user_mark(int64_t vod_id, std::string_view kind, int64_t at, const std::optional<std::string>& text) {
  MarkRow mark;
  mark.vod_id = vod_id;
  mark.kind = std::string(kind);
  mark.at = at;
  mark.text = text;
  mark.source = "user";
  return mark;
}

// The end moves with the position, so a range keeps its length and never
// ends before it starts, also when it moves to another VOD.
constexpr std::string_view MOVED_END =
    "end_at = CASE WHEN end_at IS NULL THEN NULL ELSE end_at + (?3 - at) END";

}  // namespace

Result<MarkRecord> add_vod_mark(LibraryDb& db, int64_t vod_id, std::string_view kind, double at,
                                const std::optional<std::string>& text) {
  WQ_TRY(const auto whole, whole_clip_of_vod(db, vod_id));
  if (!whole) return fail("That VOD is gone.");
  const MarkRow mark = user_mark(vod_id, kind, flicks_from_seconds(at), text);
  WQ_TRY(const int64_t id,
         checked_change(db, *whole, std::nullopt, [&] { return insert_mark(db, *whole, mark); }));
  // Built from the values just written, without reading the row again; end, category, note, cast
  // and icon keep their defaults because user_mark sets none of them.
  MarkRecord record;
  record.id = id;
  record.vod_id = vod_id;
  record.kind = mark.kind;
  record.start = seconds_from_flicks(mark.at);
  record.text = text;
  record.source = mark.source;
  return record;
}

Result<int64_t> add_clip_mark(LibraryDb& db, int64_t clip_id, int64_t vod_id, std::string_view kind,
                              double at, const std::optional<std::string>& text) {
  const MarkRow mark = user_mark(vod_id, kind, flicks_from_seconds(at), text);
  return checked_change(db, clip_id, std::nullopt, [&] { return insert_mark(db, clip_id, mark); });
}

Result<void> move_mark_checked(LibraryDb& db, int64_t clip_id, std::optional<int64_t> expected_revision,
                               int64_t mark_id, double at) {
  return checked_change(db, clip_id, expected_revision, [&] {
    // SQL computes every SET expression from the row as it was, so `at` inside MOVED_END is still
    // the old position although the same statement changes it. A mark from 10 to 15 moved to 30
    // ends at 15 + (30 - 10) = 35. MOVED_END names ?3, so the new position must stay the third
    // parameter, in flicks.
    return db.conn.run("UPDATE marks SET " + std::string(MOVED_END) + ", at = ?3, source = ?2 WHERE id = ?1",
                       mark_id, "user", flicks_from_seconds(at));
  });
}

Result<void> move_mark_in_clip(LibraryDb& db, int64_t clip_id, std::optional<int64_t> expected_revision,
                               int64_t mark_id, int64_t vod_id, double at) {
  return checked_change(db, clip_id, expected_revision, [&] {
    // The shift is the plain difference of the two positions even when the VOD changes: 100 to 104
    // moved to 3 in another VOD ends at 104 + (3 - 100) = 7.
    return db.conn.run("UPDATE marks SET " + std::string(MOVED_END) + ", vod_id = ?2, at = ?3 WHERE id = ?1",
                       mark_id, vod_id, flicks_from_seconds(at));
  });
}

Result<bool> update_mark_text(LibraryDb& db, int64_t mark_id, const std::optional<std::string>& text) {
  WQ_TRY(const auto clip, db.conn.query_int64("SELECT clip_id FROM marks WHERE id = ?1", mark_id));
  // Returns before checked_change, so a mark that is gone leaves the clip's revision as it was.
  if (!clip) return false;
  WQ_CHECK(checked_change(db, *clip, std::nullopt, [&] {
    // An empty `text` clears the column. The source changes too, so an imported mark counts as the
    // user's once its text is edited.
    return db.conn.run("UPDATE marks SET text = ?2, source = ?3 WHERE id = ?1", mark_id, text, "user");
  }));
  return true;
}

Result<void> delete_mark_row(LibraryDb& db, int64_t mark_id) {
  WQ_TRY(const auto clip, db.conn.query_int64("SELECT clip_id FROM marks WHERE id = ?1", mark_id));
  if (!clip) return {};
  return checked_change(db, *clip, std::nullopt,
                        [&] { return db.conn.run("DELETE FROM marks WHERE id = ?1", mark_id); });
}

Result<void> replace_vod_marks(LibraryDb& db, int64_t vod_id, const std::vector<VodMarkRow>& marks) {
  WQ_TRY(const auto whole, whole_clip_of_vod(db, vod_id));
  if (!whole) return fail("That VOD is gone.");
  return checked_change(db, *whole, std::nullopt, [&]() -> Result<void> {
    // Selects by clip, not by VOD, so marks that edits and other clips hold on this VOD stay.
    WQ_CHECK(db.conn.run("DELETE FROM marks WHERE clip_id = ?1", *whole));
    for (const VodMarkRow& mark : marks) {
      // The values go by position and must follow MarkRow's field order. The old id is not kept (0
      // here). Only the start is converted: MarkRow holds `at` in flicks but end_at in seconds.
      MarkRow row{0,           vod_id,      mark.kind,     flicks_from_seconds(mark.at),
                  mark.text,   mark.end_at, mark.category, mark.note,
                  mark.source, mark.people, mark.icon,     mark.imported_as};
      if (auto inserted = insert_mark(db, *whole, row); !inserted) return fail(std::move(inserted.error()));
    }
    return {};
  });
}

Result<void> copy_vod_marks(LibraryDb& db, int64_t clip_id, int64_t vod_id, int64_t from, int64_t to) {
  // Only the start is tested against the range, so a highlight from 19 to 25 copied with [10, 20)
  // keeps its end at 25. Without a whole clip the subquery is NULL, nothing matches, and the copy
  // succeeds with no rows.
  return db.conn.run(
      "INSERT INTO marks (clip_id, vod_id, kind, at, text, end_at, category, note, source, people, icon, "
      "created_at) SELECT ?1, vod_id, kind, at, text, end_at, category, note, source, people, icon, ?5 FROM "
      "marks WHERE clip_id = (SELECT id FROM clips WHERE whole_of = ?2) AND kind != 'cut' AND at >= ?3 AND "
      "at < ?4",
      clip_id, vod_id, from, to, unix_now_seconds());
}

Result<std::optional<MarkOwner>> mark_owner(LibraryDb& db, int64_t mark_id) {
  auto statement = db.conn.prepare_cached(
      "SELECT m.clip_id, c.whole_of FROM marks m JOIN clips c ON c.id = m.clip_id WHERE m.id = ?1");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(mark_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  // No row is a success with an empty optional, which keeps a missing mark apart from a failed
  // query.
  if (!*row) return std::optional<MarkOwner>();
  const RowReader read(*statement);
  MarkOwner owner;
  WQ_TRY(owner.clip_id, read.int64(0));
  WQ_TRY(owner.vod_id, read.optional_int64(1));
  return std::optional<MarkOwner>(owner);
}

}  // namespace wq
