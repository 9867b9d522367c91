/*
 * Marks the pieces of an edit that have nothing to play and lists the gaps still to be fetched,
 * both judged from what footage_for_range returns for a span of VOD time.
 */
#include "core/fetch/edit_footage.h"

#include "core/clips/edit_timeline.h"

namespace wq {

namespace {

constexpr double kTolerance = 1e-6;

}  // namespace

Result<std::vector<TreePiece>> load_pieces_for_playing(const FootagePlaces& places, LibraryDb& db,
                                                       std::int64_t edit_id) {
  auto pieces = clip_item_tree(db, edit_id);
  if (!pieces) return pieces;
  for (TreePiece& piece : *pieces)
    piece.hole = footage_for_range(places, db, piece.vod_id, piece.start, piece.end).empty();
  return pieces;
}

std::vector<FootageRequest> ranges_needing_footage(const FootagePlaces& places, LibraryDb& db,
                                                   const std::vector<TreePiece>& pieces) {
  std::vector<FootageRequest> needed;
  for (const TreePiece& piece : pieces)
    for (const auto& [from, to] : piece_kept_ranges(piece)) {
      // Everything before the cursor is covered or already requested. For 0 to 100 with footage
      // over 0 to 40 and 60 to 100, only 40 to 60 is requested.
      double cursor = from;
      for (const FootagePiece& covered : footage_for_range(places, db, piece.vod_id, from, to)) {
        if (covered.start - cursor >= kTolerance) needed.push_back({piece.vod_id, cursor, covered.start});
        // Footage that ends inside an earlier piece must not pull the cursor back.
        cursor = std::max(cursor, covered.end);
      }
      if (to - cursor >= kTolerance) needed.push_back({piece.vod_id, cursor, to});
    }
  return needed;
}

}  // namespace wq
