#pragma once
// Storing a VOD that is being added, by link or from a file: the facts become
// a row with its whole clip (or find the VOD already there), and a new VOD's
// transcription is queued in the same transaction, so the download and
// transcription workers find it as soon as it is committed.
//
// An older copy with the same identity that the user removed from the
// library and nothing uses any more is stale: its identity is freed (its
// platform id gains "#" and its own id) so the new row can take it, and its
// id is handed back for the caller to queue its erasing.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/vod_info.h"
#include "core/vods/vod_record.h"

namespace wq {

struct StoredVod {
  VodRecord record;
  bool created = false;              // a new row was inserted
  std::optional<int64_t> stale_vod;  // an older copy whose rows and files are to be erased
};

// The id of an older copy with the same identity that is stale: not listed
// in the library and used by no item. Reads only.
Result<std::optional<int64_t>> find_stale_copy(LibraryDb& db, const VodInfo& info);

// One immediate transaction (or the caller's): frees a stale copy's
// identity, finds or inserts the VOD, records `source_path` for a new VOD and
// queues a stretch over the whole of a new VOD.
Result<StoredVod> store_added_vod(LibraryDb& db, const VodInfo& info,
                                  const std::optional<std::string>& source_path);

// A file received into the library's incoming folder (`full_path`): always a
// new VOD whose platform id is "received:" and its own id, its link the path
// the file will have in the received folder, with its whole stretch queued,
// in one immediate transaction (or the caller's).
Result<StoredVod> store_received_vod(LibraryDb& db, const VodInfo& info, const std::string& full_path);

// The record's `partial` as the list and the `vod` event show it: true when
// the VOD has no file of its own, waits for work or failed, and a partial
// download of it lies in `media` or `work`.
void mark_partial_download(VodRecord& record, const std::filesystem::path& root);

// get_vod with `partial` set; none for a missing row.
Result<std::optional<VodRecord>> load_vod_for_event(LibraryDb& db, int64_t vod_id);

}  // namespace wq
