/*
 * Turns pieces into a flat list of file ranges for a render. A cursor walks each kept range;
 * covering files move it on, and what they leave open becomes an empty segment for a hole or an
 * error for any other piece.
 */
#include "core/renders/edit_segments.h"

#include <algorithm>

#include "core/clips/edit_timeline.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"

namespace wq {

namespace {

// In seconds: gaps and slivers under a microsecond are rounding, not missing footage.
constexpr double SLACK = 0.000001;

}  // namespace

Result<std::vector<RenderSegment>> edit_render_segments(const FootagePlaces& places, LibraryDb& db,
                                                        const std::vector<TreePiece>& pieces) {
  std::vector<RenderSegment> segments;
  for (const TreePiece& piece : pieces) {
    auto gap = [&](double length) -> Result<void> {
      if (!piece.hole) return fail("The footage of \u201c" + piece.title + "\u201d isn't here yet.");
      segments.push_back({std::nullopt, 0, length});
      return {};
    };
    for (const auto& [from, to] : piece_kept_ranges(piece)) {
      double cursor = from;
      for (const FootagePiece& file : footage_for_range(places, db, piece.vod_id, from, to)) {
        // Overlapping files aren't played twice: for 0 to 10 with files 0 to 6 and 4 to 10, the
        // second starts at 6.
        const double begin = std::max(file.start, cursor), end = std::min(file.end, to);
        if (end - begin < SLACK) continue;
        if (begin - cursor >= SLACK) WQ_CHECK(gap(begin - cursor));
        segments.push_back({file.location, begin - file.origin, end - file.origin});
        cursor = end;
      }
      if (to - cursor >= SLACK) WQ_CHECK(gap(to - cursor));
    }
  }
  return segments;
}

bool edit_has_video(LibraryDb& db, const std::vector<TreePiece>& pieces) {
  for (const TreePiece& piece : pieces) {
    if (piece.hole) continue;
    auto vod = get_vod(db, piece.vod_id);
    if (!vod || !*vod || !(*vod)->audio_only) return true;
  }
  return false;
}

}  // namespace wq
