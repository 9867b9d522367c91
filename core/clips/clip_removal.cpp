/*
 * Collects what has to be known about a clip while its rows still exist, and deletes the row when
 * asked. remove_clip_row takes the facts first because they are read from the rows it deletes;
 * vod_bar_removals only gathers them and leaves the deletion to its caller.
 */
#include "core/clips/clip_removal.h"

#include "core/clips/clip_content.h"
#include "core/clips/clip_rows.h"
#include "core/clips/render_rows.h"
#include "core/store/row_reader.h"

namespace wq {

Result<RemovedClip> clip_removal_facts(LibraryDb& db, int64_t clip_id) {
  RemovedClip removed{clip_id, std::nullopt, false};
  WQ_TRY(const auto clip, get_clip(db, clip_id));
  if (clip) removed.file = clip->file_path;
  WQ_TRY(removed.handed_out, render_was_handed_out(db, clip_id));
  WQ_TRY(const bool for_good, render_handed_out_level(db, clip_id));
  // Clearing the path is what spares the file; handed_out keeps its own value.
  if (for_good) removed.file.reset();
  return removed;
}

Result<RemovedClip> remove_clip_row(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(RemovedClip removed, clip_removal_facts(db, clip_id));
  WQ_CHECK(delete_clip_row(db, clip_id));
  return removed;
}

Result<std::vector<RemovedClip>> vod_bar_removals(LibraryDb& db, int64_t vod_id) {
  std::vector<RemovedClip> removals;
  WQ_TRY(const auto whole, whole_clip_of_vod(db, vod_id));
  // Without a whole clip the VOD has no bar, which gives an empty list, not an error.
  if (!whole) return removals;
  WQ_TRY(const auto ids, list_bar_clip_ids(db, *whole));
  for (int64_t id : ids) {
    WQ_TRY(RemovedClip removed, clip_removal_facts(db, id));
    removals.push_back(std::move(removed));
  }
  return removals;
}

}  // namespace wq
