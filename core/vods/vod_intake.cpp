/*
 * Turns the facts of a VOD into a row with work queued, inside one transaction per store. Adding
 * by link first moves a stale copy's identity aside, then finds or inserts, and stops early when
 * the VOD was already there; a received file goes straight to the insert. Both read the row again
 * after queueing, because the new stretch changes the status the record shows.
 */
#include "core/vods/vod_intake.h"

#include "core/library_files/media_files.h"
#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace {

// Must run inside a transaction: the rename, the insert and the queueing are separate statements
// that belong together.
Result<StoredVod> store_added_vod_step(LibraryDb& db, const VodInfo& info,
                                       const std::optional<std::string>& source_path) {
  StoredVod stored;
  WQ_TRY(const auto stale, find_stale_copy(db, info));
  if (stale) {
    // Has to come before find_or_insert_vod, which would otherwise find the old row. Platform id
    // "v1" of row 7 becomes "v1#7", and the row id keeps the new value distinct.
    WQ_CHECK(db.conn.run("UPDATE vods SET platform_id = platform_id || '#' || id WHERE id = ?1", *stale));
    stored.stale_vod = stale;
  }
  WQ_TRY(auto found, find_or_insert_vod(db, info));
  stored.record = std::move(found.first);
  stored.created = found.second;
  // A VOD already there keeps its own file and stretches; the `source_path` passed in is ignored.
  if (!stored.created) return stored;
  const int64_t vod_id = stored.record.id;
  if (source_path)
    WQ_CHECK(db.conn.run("UPDATE vods SET source_path = ?2, received_ext = NULL WHERE id = ?1", vod_id,
                         *source_path));
  // From 0 with no end means the whole VOD, even when its duration is unknown.
  WQ_CHECK(queue_stretch(db, vod_id, 0, std::nullopt));
  WQ_TRY(auto fresh, get_vod(db, vod_id));
  if (fresh) stored.record = std::move(*fresh);
  return stored;
}

}  // namespace

Result<std::optional<int64_t>> find_stale_copy(LibraryDb& db, const VodInfo& info) {
  WQ_TRY(auto older, find_vod_by_platform_id(db, info.platform, info.platform_id));
  // A listed copy is simply the VOD itself, so it is left for the caller to find.
  if (!older || older->listed) return std::optional<int64_t>();
  WQ_TRY(const int64_t pieces, vod_piece_count(db, older->id));
  return pieces <= 0 ? std::optional(older->id) : std::nullopt;
}

Result<StoredVod> store_received_vod(LibraryDb& db, const VodInfo& info, const std::string& full_path) {
  VodInfo received = info;
  // Replaces whatever platform_id the caller put into `info`.
  received.platform_id = "received:" + full_path;
  return in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<StoredVod> {
    WQ_TRY(auto record, add_local_vod(db, received, full_path));
    WQ_CHECK(queue_stretch(db, record.id, 0, std::nullopt));
    WQ_TRY(auto fresh, get_vod(db, record.id));
    return StoredVod{fresh ? std::move(*fresh) : std::move(record), true, std::nullopt};
  });
}

Result<StoredVod> store_added_vod(LibraryDb& db, const VodInfo& info,
                                  const std::optional<std::string>& source_path) {
  // Immediate: the lookup and the writes see one state of the library, and a
  // worker writing beside us cannot turn our read lock into a busy failure.
  return in_transaction(db.conn, sql::TransactionKind::immediate,
                        [&] { return store_added_vod_step(db, info, source_path); });
}

void mark_partial_download(VodRecord& record, const std::filesystem::path& root) {
  // Ready, transcribing, done and none are left out, so `partial` is false for them whatever files
  // exist. The lookup of the file comes last in the condition and runs only when the record's own
  // fields allow a partial download.
  const bool waits = record.status == VodStatus::queued || record.status == VodStatus::downloading ||
                     record.status == VodStatus::paused || record.status == VodStatus::error;
  record.partial =
      !record.source_path && !record.media && waits && find_vod_media(root, record.id).has_value();
}

Result<std::optional<VodRecord>> load_vod_for_event(LibraryDb& db, int64_t vod_id) {
  WQ_TRY(auto record, get_vod(db, vod_id));
  if (record) mark_partial_download(*record, db.paths.root);
  return record;
}

}  // namespace wq
