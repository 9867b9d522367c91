#pragma once
// The rows of the vods table: reading a row into a VodRecord (its status,
// progress and coverage derived from the VOD's stretches), finding, inserting
// and deleting VODs, giving a VOD its whole clip, listing the library in
// library order, a few single-column setters, and compacting the full-text
// indexes after large deletions.
//
// Every operation runs on the LibraryDb it is given; callers hold the lock
// that guards that connection. Nothing here keeps state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_record.h"

namespace wq {

Result<std::optional<VodRecord>> get_vod(LibraryDb& db, int64_t vod_id);
Result<std::optional<VodRecord>> find_vod_by_platform_id(LibraryDb& db, std::string_view platform,
                                                         std::string_view platform_id);
// Every VOD: those with a library position first, by position, then the rest;
// ties to the higher id first.
Result<std::vector<VodRecord>> list_library_vods(LibraryDb& db);
// The VODs in the library (with a whole clip), by library position; ties to
// the higher id first.
Result<std::vector<VodRecord>> list_listed_vods(LibraryDb& db);
// False for a missing row.
Result<bool> vod_is_gone(LibraryDb& db, int64_t vod_id);
// The number of items that use the VOD; 0 for a missing row.
Result<int64_t> vod_piece_count(LibraryDb& db, int64_t vod_id);

// Inserts the row (status 'queued', added now) and its whole clip; the new id.
// A (platform, platform_id) already present fails with the constraint error.
Result<int64_t> insert_vod(const VodInfo& info, LibraryDb& db);
// Makes the VOD's whole clip at the top of the library with one piece over
// the whole VOD; the clip id. Opens no transaction.
Result<int64_t> add_whole_clip(LibraryDb& db, int64_t vod_id, std::string_view title);
// The VOD with these facts, made or relisted when needed; `second` is true
// when a new row was inserted.
Result<std::pair<VodRecord, bool>> find_or_insert_vod(LibraryDb& db, const VodInfo& info);
// A VOD for a local file: its platform id becomes "received:<id>".
Result<VodRecord> add_local_vod(LibraryDb& db, const VodInfo& info, std::string_view path_text);
// Deletes the row and, through the schema's cascades, everything that refers
// to it; then compacts the full-text indexes.
Result<void> delete_vod_row(LibraryDb& db, int64_t vod_id);

// Merges the index segments of "chat_fts" or "segments_fts"; any other name
// is refused.
Result<void> fts_optimize(LibraryDb& db, std::string_view table);
// Optimizes both full-text tables, then truncates the write-ahead log (up to
// five tries, 50 ms apart; a checkpoint that never completes is no error).
Result<void> optimize_search_index(LibraryDb& db);

// What the annotations host answered for a VOD.
struct AnnotationsLookup {
  bool found = false;
  std::optional<std::string> version;  // the annotations file's ETag
};
Result<void> set_vod_annotations_state(LibraryDb& db, int64_t vod_id, const AnnotationsLookup& lookup);
// Annotations of this version (none when the host named none) were fetched
// and imported: available, and the host's version is the imported one.
Result<void> set_vod_annotations_imported(LibraryDb& db, int64_t vod_id,
                                          const std::optional<std::string>& version);
// Fills channel login and URL only where they are missing.
Result<void> fill_channel_identity(LibraryDb& db, int64_t vod_id,
                                   const std::optional<std::string>& channel_login,
                                   const std::optional<std::string>& channel_url);
// Sets the channel login and URL that are given; a missing one keeps the
// stored value.
Result<void> update_channel_details(LibraryDb& db, int64_t vod_id,
                                    const std::optional<std::string>& channel_login,
                                    const std::optional<std::string>& channel_url);
Result<void> set_vod_note(LibraryDb& db, int64_t vod_id, const std::optional<std::string>& note);
Result<void> set_vod_thumb(LibraryDb& db, int64_t vod_id, std::string_view thumb);

// What the library annotations check reads for each listed VOD.
struct AnnotationsCheckRow {
  int64_t id = 0;
  std::string platform;
  std::string platform_id;
  AnnotationsState state = AnnotationsState::unknown;
  std::optional<std::string> annotations_version;
  std::optional<std::string> annotations_imported;
};
// Columns by position: id, platform, platform_id, annotations,
// annotations_version, annotations_imported.
Result<AnnotationsCheckRow> annotations_check_from_row(const sql::Statement& row);
// Every VOD of the library (with a whole clip), by id.
Result<std::vector<AnnotationsCheckRow>> list_annotations_check_rows(LibraryDb& db);

}  // namespace wq
