/*
 * Lays the kept ranges of an edit's pieces end to end on one timeline, splitting each by the
 * footage found for it and filling what is uncovered with pieces that have no source.
 */
#include "player/pieces_plan.h"

#include <algorithm>

#include "core/clips/edit_timeline.h"

namespace wq {

Plan plan_of_pieces(const FootagePlaces& places, LibraryDb& library, const std::vector<TreePiece>& pieces) {
  Plan plan;
  double t = 0;
  const auto black = [&](std::int64_t item, double length) {
    plan.push_back(PlanPiece{.item = item, .start = t, .length = length});
    t += length;
  };
  for (const TreePiece& piece : pieces)
    for (const auto& [a, b] : piece_kept_ranges(piece)) {
      double cursor = a;
      for (const FootagePiece& media : footage_for_range(places, library, piece.vod_id, a, b)) {
        const double lo = std::max(media.start, cursor);
        const double hi = std::min(media.end, b);
        // A sliver, or footage already covered by the file before, is passed over with the cursor
        // left in place, so its time can still count towards a later gap.
        if (hi - lo < PIECE_TOLERANCE) continue;
        if (lo - cursor >= PIECE_TOLERANCE) black(piece.item_id, lo - cursor);
        plan.push_back(PlanPiece{.item = piece.item_id,
                                 .source = std::filesystem::path(media.location),
                                 .offset = media.origin,
                                 .start = t,
                                 .length = hi - lo,
                                 .media_start = lo - media.origin});
        t += hi - lo;
        cursor = hi;
      }
      // Range 100 to 160 with files covering 110 to 130 and 125 to 150 gives 10 black, 20, 20
      // (from 130) and 10 black.
      if (b - cursor >= PIECE_TOLERANCE) black(piece.item_id, b - cursor);
    }
  return plan;
}

}  // namespace wq
