/*
 * Finds the gaps in an edit's footage by moving a cursor through each kept range, past every
 * covered piece, and asking for what it skips.
 */
#include "core/footage/edit_footage.h"

#include <algorithm>
#include <iterator>

#include "core/clips/edit_timeline.h"

namespace wq {

namespace {

// In seconds; shorter gaps count as rounding differences.
constexpr double kTolerance = 1e-6;

}  // namespace

std::vector<FootageRequest> uncovered_stretches(const FootagePlaces& places, LibraryDb& db,
                                                const TreePiece& piece) {
  std::vector<FootageRequest> needed;
  for (const auto& [from, to] : piece_kept_ranges(piece)) {
    double cursor = from;
    for (const FootagePiece& covered : footage_for_range(places, db, piece.vod_id, from, to)) {
      if (covered.start - cursor >= kTolerance) needed.push_back({piece.vod_id, cursor, covered.start});
      // Overlaps must not move the cursor back. Keeping 0 to 100 with 10 to 40 and 30 to 60
      // covered asks for 0 to 10 and 60 to 100.
      cursor = std::max(cursor, covered.end);
    }
    if (to - cursor >= kTolerance) needed.push_back({piece.vod_id, cursor, to});
  }
  return needed;
}

std::vector<FootageRequest> ranges_needing_footage(const FootagePlaces& places, LibraryDb& db,
                                                   const std::vector<TreePiece>& pieces) {
  std::vector<FootageRequest> needed;
  for (const TreePiece& piece : pieces)
    std::ranges::move(uncovered_stretches(places, db, piece), std::back_inserter(needed));
  return needed;
}

}  // namespace wq
