/*
 * Turns requested ranges of a VOD or an edit into clips, reusing one that already covers the range
 * and making a new one otherwise. The answer has one clip per range, in the order asked, and
 * beside it the ids that still have to be rendered. VOD ranges are matched against a list read
 * once and kept up to date during the call, while edit ranges are looked up one by one. The first
 * range that fails ends the call with its error.
 */
#include "core/clips/range_clips.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/base/flicks.h"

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
  // A render that is waiting or being cut isn't queued a second time. A ready one is remade when
  // its file doesn't match the wanted settings; ready without a file path counts as fine. A status
  // outside the four named ones falls through to a remake.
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
  // Read again because `kept` still holds the status from before the update.
  return existing_clip(db, kept.id);
}

Result<ClipRecord> new_vod_clip(LibraryDb& db, int64_t vod_id, double start, double end, bool shown,
                                RangeClips& out) {
  WQ_TRY(const auto whole, whole_clip_of_vod(db, vod_id));
  if (!whole) return fail("That VOD is gone.");
  WQ_TRY(const auto duration, vod_duration(db, vod_id));
  WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
  // The title is drawn from words up to the clamped end, so a range asked for past the VOD's end
  // is named after the part that exists.
  WQ_TRY(const auto words, words_in_vod_range(db, vod_id, start, clamped));
  const std::string title = default_clip_title(words, start);
  WQ_TRY(const int64_t clip, shown ? create_range_clip_checked(db, title, *whole, true, start, clamped, vod_id,
                                                                std::nullopt)
                                   : create_range_clip(db, title, *whole, false, start, clamped, vod_id));
  out.to_queue.push_back(clip);
  return existing_clip(db, clip);
}

// The first pieces of the VOD's bar clips by their start, read once for a
// whole call: looking each range up in the library read every clip of the
// bar again, range after range.
class BarRanges {
 public:
  // Clips with an open end are left out, which is why near can't match them. The others are added
  // in the order listed, and that order becomes their rank on the bar.
  static Result<BarRanges> of_vod(LibraryDb& db, int64_t vod_id) {
    WQ_TRY(const auto ranges, list_vod_bar_clip_ranges(db, vod_id));
    BarRanges bar;
    for (const BarClipRange& range : ranges)
      if (range.end) bar.add(range.clip_id, range.start, *range.end);
    return bar;
  }

  // The clips whose first piece starts and ends within the tolerance
  // (strictly) of the range, in bar order; one that runs to the VOD's end
  // never matches.
  std::vector<int64_t> near(int64_t from, int64_t to) const {
    // upper_bound leaves out a start exactly kSameRangeFlicks before `from`, and the loop's <
    // leaves out one exactly that far after it. The map runs by start, so the finds are paired
    // with their order and sorted: a clip ranked 2 comes before one ranked 5 even if it starts
    // later.
    std::vector<std::pair<size_t, int64_t>> found;
    for (auto at = by_start_.upper_bound(from - kSameRangeFlicks);
         at != by_start_.end() && at->first < from + kSameRangeFlicks; ++at)
      if (std::abs(at->second.end - to) < kSameRangeFlicks) found.emplace_back(at->second.order, at->second.clip_id);
    std::ranges::sort(found);
    std::vector<int64_t> ids;
    for (const auto& each : found) ids.push_back(each.second);
    return ids;
  }

  // A clip put last on the bar.
  void add(int64_t clip_id, int64_t from, int64_t to) { by_start_.emplace(from, Entry{next_order_++, clip_id, to}); }

 private:
  struct Entry {
    size_t order = 0;
    int64_t clip_id = 0;
    int64_t end = 0;
  };
  // A multimap, since several clips may share a start.
  std::multimap<int64_t, Entry> by_start_;
  size_t next_order_ = 0;
};

}  // namespace

Result<RangeClips> insert_clips(LibraryDb& db, int64_t vod_id, const std::vector<SecondsPair>& ranges, bool shown,
                                bool piece, const ClipEncoding& wanted) {
  RangeClips out;
  WQ_TRY(const auto duration, vod_duration(db, vod_id));
  WQ_TRY(BarRanges bar, BarRanges::of_vod(db, vod_id));
  for (const auto& [start, end] : ranges) {
    WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
    std::optional<ClipRecord> reused;
    // The first match in bar order wins. With `piece` set, a clip that isn't plain is passed over
    // and the next match is tried.
    for (const int64_t id : bar.near(flicks_from_seconds(start), flicks_from_seconds(clamped))) {
      WQ_TRY(auto clip, get_clip(db, id));
      if (clip && (!piece || clip->plain)) {
        reused = std::move(clip);
        break;
      }
    }
    if (!reused) {
      WQ_TRY(ClipRecord made, new_vod_clip(db, vod_id, start, end, shown, out));
      // Added at once so that a later range in the same call can find it: asking for 10–20 twice
      // can answer the same clip twice instead of making two. The clamped end is used, as that is
      // what the clip stores.
      bar.add(made.id, flicks_from_seconds(start), flicks_from_seconds(clamped));
      out.clips.push_back(std::move(made));
      continue;
    }
    // Showing works one way: a hidden clip is brought onto the bar when asked for, but a shown one
    // isn't hidden when `shown` is false.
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
    // The lookup has to come before add_edit_range_clip, since afterwards a clip just made could
    // be taken for a reused one and miss its place in to_queue.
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
