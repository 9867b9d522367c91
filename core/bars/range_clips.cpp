#include "core/bars/range_clips.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

#include "core/bars/bar_clips.h"
#include "core/base/flicks.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_state.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/piece_ops.h"
#include "core/clips/revision_check.h"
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
  WQ_TRY(const double clamped, checked_clip_range_end(duration, start, end));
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
  std::multimap<int64_t, Entry> by_start_;
  size_t next_order_ = 0;
};

// An edit's bar clips in bar order, each one's pieces and record read the
// first time a range needs them; a record is read again after a write to
// its clip.
class EditBar {
 public:
  static Result<EditBar> of(LibraryDb& db, int64_t edit_id) {
    WQ_TRY(const auto clips, list_bar_clips(db, edit_id));
    EditBar bar;
    for (const ClipRecord& clip : clips) bar.add(clip.id);
    return bar;
  }

  // The first clip that plays the same VOD ranges as `pieces`.
  Result<std::optional<int64_t>> same_as(LibraryDb& db, const std::vector<RangePiece>& pieces) {
    for (auto& [id, tree] : clips_) {
      if (!tree) {
        WQ_TRY(tree, clip_item_tree(db, id));
      }
      if (plays_same_ranges(*tree, pieces)) return std::optional<int64_t>(id);
    }
    return std::optional<int64_t>();
  }

  // A clip put last on the bar.
  void add(int64_t clip_id) { clips_.emplace_back(clip_id, std::nullopt); }

  Result<ClipRecord> record(LibraryDb& db, int64_t clip_id) {
    if (const auto known = records_.find(clip_id); known != records_.end()) return known->second;
    WQ_TRY(ClipRecord clip, existing_clip(db, clip_id));
    records_.emplace(clip_id, clip);
    return clip;
  }
  void written(int64_t clip_id) { records_.erase(clip_id); }

 private:
  std::vector<std::pair<int64_t, std::optional<std::vector<TreePiece>>>> clips_;
  std::map<int64_t, ClipRecord> records_;
};

}  // namespace

Result<RangeClips> insert_clips(LibraryDb& db, int64_t vod_id, const std::vector<SecondsPair>& ranges, bool shown,
                                bool piece, const ClipEncoding& wanted) {
  RangeClips out;
  WQ_TRY(const auto duration, vod_duration(db, vod_id));
  WQ_TRY(BarRanges bar, BarRanges::of_vod(db, vod_id));
  for (const auto& [start, end] : ranges) {
    WQ_TRY(const double clamped, checked_clip_range_end(duration, start, end));
    std::optional<ClipRecord> reused;
    for (const int64_t id : bar.near(flicks_from_seconds(start), flicks_from_seconds(clamped))) {
      WQ_TRY(auto clip, get_clip(db, id));
      if (clip && (!piece || clip->plain)) {
        reused = std::move(clip);
        break;
      }
    }
    if (!reused) {
      WQ_TRY(ClipRecord made, new_vod_clip(db, vod_id, start, end, shown, out));
      bar.add(made.id, flicks_from_seconds(start), flicks_from_seconds(clamped));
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
  // What a call reads once instead of range by range: the edit's pieces,
  // which putting clips on its bar leaves as they are; the words of a
  // range's first piece, for its title; the bar's clips, which only the
  // clips this call adds (last on the bar) join, with their pieces and
  // records.
  WQ_TRY(const auto tree, clip_item_tree(db, edit_id));
  std::map<std::tuple<int64_t, double, double>, std::string> titles;
  std::optional<EditBar> bar;
  for (const auto& [from, to] : ranges) {
    WQ_CHECK(check_timeline_range(tree, from, to));
    const auto pieces = edit_range_pieces(tree, from, to);
    if (pieces.empty()) return fail("Nothing of the edit plays there.");
    const RangePiece& first = pieces.front();
    auto titled = titles.find({first.vod_id, first.start, first.end});
    if (titled == titles.end()) {
      WQ_TRY(const auto words, words_in_vod_range(db, first.vod_id, first.start, first.end));
      titled = titles
                   .emplace(std::tuple(first.vod_id, first.start, first.end),
                            default_clip_title(words, first.start))
                   .first;
    }
    if (!bar) {
      WQ_TRY(bar, EditBar::of(db, edit_id));
    }
    WQ_TRY(const auto same, bar->same_as(db, pieces));
    if (same) {
      WQ_TRY(const ClipRecord found, bar->record(db, *same));
      if (shown && !found.shown) {
        WQ_CHECK(show_bar_clip(db, found.id));
        bar->written(found.id);
      }
      // As `remake_if_needed`, with the record read again only after a write.
      if (needs_remake(found, wanted)) {
        WQ_CHECK(
            set_render_status(db, found.id, RenderStatus::waiting, std::nullopt, std::nullopt, std::nullopt));
        out.to_queue.push_back(found.id);
        bar->written(found.id);
      }
      WQ_TRY(ClipRecord kept, bar->record(db, found.id));
      out.clips.push_back(std::move(kept));
      continue;
    }
    WQ_TRY(const ClipRecord clip, in_model_transaction(db, [&]() -> Result<ClipRecord> {
             WQ_TRY(const auto marks, marks_in_edit_range(db, edit_id, tree, from, to));
             const auto create = [&] {
               return create_bar_clip_rows(db, titled->second, edit_id, shown, pieces, marks);
             };
             WQ_TRY(const int64_t made,
                    shown ? with_revision_check(db, edit_id, std::nullopt, create) : create());
             return bar->record(db, made);
           }));
    bar->add(clip.id);
    out.to_queue.push_back(clip.id);
    out.clips.push_back(clip);
  }
  return out;
}

}  // namespace wq
