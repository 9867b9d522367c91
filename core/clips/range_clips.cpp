#include "core/clips/range_clips.h"

#include "core/clips/bar_clips.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_state.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/piece_ops.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

Result<ClipRecord> existing_clip(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(auto clip, get_clip(db, clip_id));
  if (!clip) return fail("That clip is gone.");
  return std::move(*clip);
}

// Whether a render in that state has to be made again for `wanted`.
bool needs_remake(const ClipRecord& clip, const ClipEncoding& wanted) {
  switch (clip.status) {
    case RenderStatus::waiting:
    case RenderStatus::cutting:
      return false;
    case RenderStatus::ready:
      return clip.file_path && !render_matches_settings(*clip.file_path, clip.encoding, wanted);
    case RenderStatus::error:
      return true;
  }
  return true;
}

// Sends a reused clip back to be made when it has to be; answers it as it is now.
Result<ClipRecord> remake_if_needed(LibraryDb& db, const ClipRecord& kept, const ClipEncoding& wanted,
                                    RangeClips& out) {
  if (!needs_remake(kept, wanted)) return existing_clip(db, kept.id);
  WQ_CHECK(set_render_status(db, kept.id, RenderStatus::waiting, std::nullopt, std::nullopt, std::nullopt));
  out.to_queue.push_back(kept.id);
  return existing_clip(db, kept.id);
}

Result<ClipRecord> new_vod_clip(LibraryDb& db, int64_t vod_id, double start, double end, bool shown,
                                RangeClips& out) {
  WQ_TRY(const auto whole, whole_clip_of_vod(db, vod_id));
  if (!whole) return fail("That VOD is gone.");
  WQ_TRY(const auto duration, vod_duration(db, vod_id));
  WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
  WQ_TRY(const auto words, words_in_vod_range(db, vod_id, start, clamped));
  const std::string title = default_clip_title(words, start);
  WQ_TRY(const int64_t clip, shown ? create_range_clip_checked(db, title, *whole, true, start, clamped, vod_id,
                                                                std::nullopt)
                                   : create_range_clip(db, title, *whole, false, start, clamped, vod_id));
  out.to_queue.push_back(clip);
  return existing_clip(db, clip);
}

}  // namespace

Result<RangeClips> insert_clips(LibraryDb& db, int64_t vod_id, const std::vector<SecondsPair>& ranges, bool shown,
                                bool piece, const ClipEncoding& wanted) {
  RangeClips out;
  for (const auto& [start, end] : ranges) {
    WQ_TRY(const auto found, find_range_clips(db, vod_id, start, end));
    const ClipRecord* reused = nullptr;
    for (const ClipRecord& clip : found)
      if (!piece || clip.plain) {
        reused = &clip;
        break;
      }
    if (!reused) {
      WQ_TRY(ClipRecord made, new_vod_clip(db, vod_id, start, end, shown, out));
      out.clips.push_back(std::move(made));
      continue;
    }
    if (shown && !reused->shown) WQ_CHECK(show_bar_clip(db, reused->id));
    WQ_TRY(ClipRecord kept, remake_if_needed(db, *reused, wanted, out));
    out.clips.push_back(std::move(kept));
  }
  return out;
}

Result<RangeClips> insert_edit_clips(LibraryDb& db, int64_t edit_id, const std::vector<SecondsPair>& ranges,
                                     bool shown, const ClipEncoding& wanted) {
  RangeClips out;
  for (const auto& [from, to] : ranges) {
    WQ_TRY(const std::string title, edit_range_title(db, edit_id, from, to));
    WQ_TRY(const auto found, find_edit_range_clip(db, edit_id, from, to));
    WQ_TRY(ClipRecord clip, add_edit_range_clip(db, edit_id, from, to, title, shown));
    if (!found) {
      out.to_queue.push_back(clip.id);
      out.clips.push_back(std::move(clip));
      continue;
    }
    WQ_TRY(ClipRecord kept, remake_if_needed(db, *found, wanted, out));
    out.clips.push_back(std::move(kept));
  }
  return out;
}

}  // namespace wq
