/*
 * Moves stretches through their life as database rows: queued, picked by status, snapped to
 * transcript lines, given audio, then finished or stopped. Finishing rewrites the VOD's done rows
 * as ranges that don't overlap, with the newly finished stretch winning where it meets older ones.
 * Stopping takes the same path when part of the range was transcribed, and deletes the row when
 * none was. Two bulk resets put rows back to a status that matches the work and audio still at
 * hand. Status checks are left to the callers: the setters write what they are given.
 */
#include "core/vods/stretch_steps.h"

#include <algorithm>
#include <compare>
#include <filesystem>
#include <limits>
#include <vector>

#include "core/library_files/media_types.h"
#include "core/store/paths.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// In seconds: done ranges no longer than this are dropped, and gaps up to this size count as
// touching.
constexpr double TINY = 0.000001;
// Stands for a missing end while ranges are compared; merge_done_stretches turns it back into null
// for the row.
constexpr double OPEN_END = std::numeric_limits<double>::infinity();

Result<StretchRecord> read_back(LibraryDb& db, int64_t stretch_id) {
  WQ_TRY(auto stretch, get_stretch(db, stretch_id));
  if (!stretch) return fail("Query returned no rows");
  return std::move(*stretch);
}

// `value` is bound as ?2 and is also the answer when there is no row or the result is null.
Result<double> query_number(LibraryDb& db, std::string_view sql, int64_t vod_id, double value) {
  auto statement = db.conn.prepare_cached(sql);
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id, value));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row || statement->column_is_null(0)) return value;
  return statement->column_double(0);
}

struct DoneRange {
  double start = 0;
  double end = OPEN_END;
  std::optional<std::string> model;
};

// Later stretches in `order` win where they overlap earlier ones; touching
// ranges of one model join.
std::vector<DoneRange> fold_done_ranges(const std::vector<StretchRecord>& order) {
  // Each stretch cuts its span out of the ranges so far and is then added whole. With 0 to 100 by
  // model A followed by 40 to 60 by model B, A keeps 0 to 40 and 60 to 100, and B takes 40 to 60.
  std::vector<DoneRange> ranges;
  for (const StretchRecord& stretch : order) {
    const double cut_start = stretch.start;
    const double cut_end = stretch.end.value_or(OPEN_END);
    std::vector<DoneRange> cut;
    for (const DoneRange& range : ranges) {
      // The piece left of the cut, then the piece right of it. A range wholly inside the cut
      // yields neither, and one that doesn't meet it comes through whole as one of the two.
      const double before_end = std::min(range.end, cut_start);
      if (range.start < before_end) cut.push_back({range.start, before_end, range.model});
      const double after_start = std::max(range.start, cut_end);
      if (range.end > after_start) cut.push_back({after_start, range.end, range.model});
    }
    cut.push_back({cut_start, cut_end, stretch.model});
    ranges = std::move(cut);
  }
  std::erase_if(ranges, [](const DoneRange& range) { return !(range.end - range.start > TINY); });
  std::stable_sort(ranges.begin(), ranges.end(), [](const DoneRange& a, const DoneRange& b) {
    return std::strong_order(a.start, b.start) < 0;
  });
  std::vector<DoneRange> merged;
  for (DoneRange& range : ranges) {
    // The ranges no longer overlap by now, so this joins neighbours. Two ranges without a model
    // count as the same model.
    if (!merged.empty() && merged.back().end + TINY >= range.start && merged.back().model == range.model)
      merged.back().end = std::max(merged.back().end, range.end);
    else
      merged.push_back(std::move(range));
  }
  return merged;
}

// Replaces the done rows with freshly inserted ones, so ids of done stretches, kept_id included,
// must not be used afterwards. Run it inside a transaction: between the delete and the last insert
// the table lacks finished ranges.
Result<void> merge_done_stretches(LibraryDb& db, int64_t vod_id, int64_t kept_id) {
  WQ_TRY(auto stretches, list_stretches(db, vod_id));
  std::erase_if(stretches, [](const StretchRecord& s) { return s.status != VodStatus::done; });
  // Orders by id but puts kept_id last, so it wins the overlaps in fold_done_ranges even when it
  // was queued first: ids 3, 5 and 7 with 3 kept are folded as 5, 7, 3.
  std::stable_sort(stretches.begin(), stretches.end(), [&](const StretchRecord& a, const StretchRecord& b) {
    return std::pair(a.id == kept_id, a.id) < std::pair(b.id == kept_id, b.id);
  });
  const std::vector<DoneRange> ranges = fold_done_ranges(stretches);
  WQ_CHECK(db.conn.run("DELETE FROM stretches WHERE vod_id = ?1 AND status = 'done'", vod_id));
  for (const DoneRange& range : ranges) {
    const std::optional<double> end = range.end == OPEN_END ? std::nullopt : std::optional(range.end);
    WQ_TRY(const int64_t inserted, insert_done_stretch(db, vod_id, range.start, end, range.model));
    (void)inserted;
  }
  return {};
}

}  // namespace

Result<StretchRecord> queue_stretch(LibraryDb& db, int64_t vod_id, double start, std::optional<double> end) {
  // IS lets a null end match a null end, which = would not. Paused and failed stretches aren't
  // matched, so asking for the same range again adds a new row beside them.
  WQ_TRY(const auto found,
         db.conn.query_int64(
             "SELECT id FROM stretches WHERE vod_id = ?1 AND start = ?2 AND end IS ?3 AND status "
             "IN ('queued', 'downloading', 'ready', 'transcribing') ORDER BY id LIMIT 1",
             vod_id, start, end));
  if (found) return read_back(db, *found);
  WQ_CHECK(db.conn.run("INSERT INTO stretches (vod_id, start, end, status) VALUES (?1, ?2, ?3, 'queued')",
                       vod_id, start, end));
  return read_back(db, db.conn.last_insert_rowid());
}

Result<std::optional<std::pair<StretchRecord, VodRecord>>> next_stretch(LibraryDb& db, VodStatus status,
                                                                        bool local_only) {
  using Answer = std::optional<std::pair<StretchRecord, VodRecord>>;
  // A ?2 of 0 turns the file condition off; with 1 the VOD needs a source path or a received file.
  // The join also leaves out VODs without a row in vod_order.
  WQ_TRY(const auto id,
         db.conn.query_int64(
             "SELECT s.id FROM stretches s JOIN vod_order o ON o.vod_id = s.vod_id JOIN vods v ON "
             "v.id = s.vod_id WHERE s.status = ?1 AND (?2 = 0 OR v.source_path IS NOT NULL OR "
             "v.received_ext IS NOT NULL) ORDER BY s.id LIMIT 1",
             status_name(status), local_only ? 1 : 0));
  if (!id) return Answer();
  WQ_TRY(auto stretch, get_stretch(db, *id));
  if (!stretch) return Answer();
  WQ_TRY(auto vod, get_vod(db, stretch->vod_id));
  if (!vod) return fail("Query returned no rows");
  return Answer(std::pair(std::move(*stretch), std::move(*vod)));
}

// Widens the range to whole transcript lines, so that no stored line is cut in two. A request for
// 100 to 200 with lines at 98 to 103 and 197 to 204 becomes 98 to 204.
Result<StretchRecord> snap_stretch(LibraryDb& db, int64_t stretch_id) {
  WQ_TRY(auto stretch, get_stretch(db, stretch_id));
  if (!stretch) return fail("That request is gone.");
  // A stretch that already has stored lines of its own keeps its borders.
  if (stretch->reached) return std::move(*stretch);
  WQ_TRY(
      const double straddling_start,
      query_number(
          db, "SELECT coalesce(min(start), ?2) FROM segments WHERE vod_id = ?1 AND start < ?2 AND end > ?2",
          stretch->vod_id, stretch->start));
  const double start = std::min(straddling_start, stretch->start);
  std::optional<double> end = stretch->end;
  // An open end has nothing to snap to and stays open.
  if (end) {
    WQ_TRY(
        end,
        query_number(
            db, "SELECT coalesce(max(end), ?2) FROM segments WHERE vod_id = ?1 AND start < ?2 AND end > ?2",
            stretch->vod_id, *end));
  }
  WQ_CHECK(db.conn.run("UPDATE stretches SET start = ?2, end = ?3 WHERE id = ?1", stretch_id, start, end));
  stretch->start = start;
  stretch->end = end;
  return std::move(*stretch);
}

Result<void> set_stretch_status(LibraryDb& db, int64_t stretch_id, VodStatus status, double progress,
                                const std::optional<std::string>& error) {
  return db.conn.run("UPDATE stretches SET status = ?2, progress = ?3, error = ?4 WHERE id = ?1", stretch_id,
                     status_name(status), progress, error);
}

Result<void> set_stretch_model(LibraryDb& db, int64_t stretch_id, const std::optional<std::string>& model) {
  return db.conn.run("UPDATE stretches SET model = ?2 WHERE id = ?1", stretch_id, model);
}

// Without a reached, stop_stretch deletes the stretch instead of finishing it, and snap_stretch
// may move its borders again.
Result<void> clear_stretch_reached(LibraryDb& db, int64_t stretch_id) {
  return db.conn.run("UPDATE stretches SET reached = ?2 WHERE id = ?1", stretch_id, nullptr);
}

// No path clears both columns. A given path must be the one built from the root and the ids,
// because stretch_from_row later rebuilds it from the extension alone and would point elsewhere.
Result<void> store_stretch_audio(LibraryDb& db, int64_t stretch_id, std::optional<std::string_view> path) {
  WQ_TRY(const auto vod_id, db.conn.query_int64("SELECT vod_id FROM stretches WHERE id = ?1", stretch_id));
  if (!vod_id) return fail("Query returned no rows");
  if (!path)
    return db.conn.run("UPDATE stretches SET audio_ext = ?2, audio = ?3 WHERE id = ?1", stretch_id, nullptr,
                       nullptr);
  const fs::path given{std::string(*path)};
  const std::string file_name = given.filename().native();
  const auto extension = file_extension_of(file_name);
  if (!extension) return fail(std::string(*path) + " has no extension");
  fs::path expected = stretch_audio_path(db.paths.root, *vod_id, stretch_id);
  expected += "." + std::string(*extension);
  if (path_components(expected) != path_components(given))
    return fail(std::string(*path) + " isn't where the library keeps it (" + path_text(expected) + ")");
  return db.conn.run("UPDATE stretches SET audio_ext = ?2, audio = ?3 WHERE id = ?1", stretch_id, *extension,
                     *path);
}

Result<void> mark_stretch_done(LibraryDb& db, int64_t stretch_id) {
  return in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<void> {
    // A stretch that is already gone counts as success.
    WQ_TRY(const auto stretch, get_stretch(db, stretch_id));
    if (!stretch) return {};
    // The status is set before the merge because the merge picks up done rows alone; in the other
    // order this stretch would be left out.
    WQ_CHECK(
        db.conn.run("UPDATE stretches SET status = 'done', progress = 1, error = NULL, audio_ext = NULL, "
                    "audio = NULL WHERE "
                    "id = ?1",
                    stretch_id));
    return merge_done_stretches(db, stretch->vod_id, stretch_id);
  });
}

Result<void> stop_stretch(LibraryDb& db, int64_t stretch_id) {
  WQ_TRY(const auto stretch, get_stretch(db, stretch_id));
  if (!stretch) return {};
  // With a reached of 150, a stretch from 100 to 200 is kept as done from 100 to 150. The new end
  // is written first, since mark_stretch_done reads the range from the row. A reached equal to the
  // start means nothing was covered.
  if (stretch->reached && *stretch->reached > stretch->start) {
    WQ_CHECK(db.conn.run("UPDATE stretches SET end = ?2 WHERE id = ?1", stretch_id, *stretch->reached));
    return mark_stretch_done(db, stretch_id);
  }
  return db.conn.run("DELETE FROM stretches WHERE id = ?1", stretch_id);
}

// Steps each status back to the one before its work began; progress and reached stay. Call it
// while no stretch is being worked on, or running work is put back in line.
Result<void> reset_interrupted_stretches(LibraryDb& db) {
  return db.conn.execute(
      "UPDATE stretches SET status = 'queued' WHERE status = 'downloading';"
      "UPDATE stretches SET status = 'ready' WHERE status = 'transcribing';");
}

// A ready stretch relies on audio on disk, so it goes back to queued with no progress once the
// audio columns are cleared. A transcribing one is left alone unless reset_interrupted_stretches
// has made it ready first.
Result<void> forget_extracted_audio(LibraryDb& db) {
  return in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<void> {
    return db.conn.execute(
        "UPDATE vods SET audio_ext = NULL, audio_path = NULL;"
        "UPDATE stretches SET audio_ext = NULL, audio = NULL;"
        "UPDATE stretches SET status = 'queued', progress = 0 WHERE status = 'ready';");
  });
}

}  // namespace wq
