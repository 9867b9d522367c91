/*
 * Walks an edit's pieces in play order, clips each VOD segment to the kept ranges and shifts it by
 * the edit time already played. Both public functions feed on that one walk: lines are collected
 * as they come, while captions are split, held within their range, sorted and then trimmed against
 * their successor.
 */
#include "core/edits/edit_transcript.h"

#include <algorithm>
#include <map>

#include "core/clips/clip_rows.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {

constexpr double SHORTEST = 0.04;
constexpr double SHOWN_AFTER = 0.6;

// One segment's part in one kept range, with where that range lies.
struct Overlap {
  SegmentWords words;
  double from = 0, to = 0;   // the overlap in edit time
  bool reaches_cut = false;  // the segment runs to the range's end
};

// Calls `each` with every overlap, in play order.
template <typename Each>
Result<void> walk_edit(LibraryDb& db, int64_t clip_id, Each each) {
  WQ_TRY(const auto pieces, clip_item_tree(db, clip_id));
  std::map<int64_t, std::vector<SegmentWords>> transcripts;
  double at = 0;
  for (const TreePiece& piece : pieces) {
    auto found = transcripts.find(piece.vod_id);
    if (found == transcripts.end()) {
      WQ_TRY(auto segments, vod_segment_words(db, piece.vod_id));
      found = transcripts.emplace(piece.vod_id, std::move(segments)).first;
    }
    for (const auto& [a, b] : piece_kept_ranges(piece)) {
      for (const SegmentWords& segment : found->second) {
        if (!(segment.start < b && segment.end > a)) continue;
        const double s = std::max(segment.start, a), e = std::min(segment.end, b);
        if (e - s < SHORTEST) continue;
        auto words = words_in_kept_range(segment, s, e, at - a);
        if (!words) continue;
        // The shift is at - a: after a first range of 5 s, a range starting at 106 has a shift of
        // -101, so its first word lands at 5.
        each(Overlap{std::move(*words), s + at - a, e + at - a, segment.end >= b - 1e-9});
      }
      // Advances for ranges without any words too, or later segments would slide forward into the
      // silence.
      at += b - a;
    }
  }
  return {};
}

}  // namespace

Result<std::vector<SegmentWords>> edit_transcript_lines(LibraryDb& db, int64_t clip_id) {
  std::vector<SegmentWords> lines;
  WQ_CHECK(walk_edit(db, clip_id, [&](Overlap overlap) { lines.push_back(std::move(overlap.words)); }));
  return lines;
}

Result<std::vector<Caption>> edit_captions(LibraryDb& db, int64_t clip_id) {
  std::vector<std::pair<Caption, bool>> captions;  // with whether it runs into a cut
  WQ_CHECK(walk_edit(db, clip_id, [&](const Overlap& overlap) {
    for (Caption caption : caption_lines({overlap.words})) {
      const bool into_cut = overlap.reaches_cut && caption.end >= overlap.to;
      caption.start = std::max(caption.start, overlap.from);
      caption.end = std::min(caption.end, overlap.to);
      captions.emplace_back(std::move(caption), into_cut);
    }
  }));
  // Stable, so captions with equal starts stay in play order.
  std::ranges::stable_sort(captions, {}, [](const auto& entry) { return entry.first.start; });
  std::vector<Caption> out;
  out.reserve(captions.size());
  for (size_t i = 0; i < captions.size(); ++i) {
    Caption caption = captions[i].first;
    if (i + 1 < captions.size()) {
      const double next = captions[i + 1].first.start;
      double end = caption.end;
      if (captions[i].second && end < next) end += SHOWN_AFTER;
      // A caption cut at 5 with the next at 5.3 is stretched to 5.6, then trimmed back to 5.3; the
      // outer max keeps the end from falling before the start.
      caption.end = std::max(caption.start, std::min(end, next));
    }
    out.push_back(std::move(caption));
  }
  return out;
}

}  // namespace wq
