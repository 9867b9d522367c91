/*
 * Removes a stretch of edit time by planning deletes, trims and splits per piece and then carrying
 * them out in one transaction. The range check yields the pieces, which are walked in order while
 * their playing lengths are added up, so the stretch can be turned into VOD times within each
 * piece. Everything measured on the old timeline, the plan and the cut marks alike, is worked out
 * before the first row changes. Empty groups and sibling positions are tidied afterwards.
 */
#include "core/edits/remove_stretch.h"

#include <algorithm>

#include "core/clips/clip_content.h"
#include "core/clips/edit_timeline.h"
#include "core/clips/piece_ops.h"
#include "core/clips/revision_check.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// In seconds. A shorter overlap leaves the piece alone, and a cut this close to a piece's bound
// counts as reaching it, so no sliver is left beside the cut.
constexpr double SHORTEST = 0.04;
constexpr double CUT_MARK_MARGIN = 0.02;

struct PlannedChange {
  enum class Kind { remove, trim, split };
  Kind kind = Kind::remove;
  int64_t item_id = 0;
  double piece_start = 0;
  // trim: the range kept; split: the part cut out.
  double first = 0, second = 0;
};

// The VOD time at `offset` seconds into the piece's playing time. A start maps
// to the end of a kept range at a boundary and an end to the start of the
// next, so a struck gap beside the cut goes with it.
double vod_time_at(const std::vector<SecondsRange>& kept, double offset, double piece_end, bool is_end) {
  // Playing time summed over the kept ranges so far. With (10,20), (25,30), (35,40), a start at
  // offset 10 stops in the first range and gives 20, while an end at offset 15 passes the second
  // and gives 35.
  double before = 0;
  for (const auto& [u, v] : kept) {
    const double reach = before + (v - u);
    if (is_end ? reach > offset : reach >= offset) return u + (offset - before);
    before = reach;
  }
  return piece_end;
}

std::vector<PlannedChange> plan_removal(const std::vector<TreePiece>& pieces, double from, double to) {
  std::vector<PlannedChange> plan;
  double piece_edit_start = 0;
  for (const TreePiece& piece : pieces) {
    const auto kept = piece_kept_ranges(piece);
    double length = 0;
    for (const auto& [u, v] : kept) length += v - u;
    // The overlap in seconds from the piece's own start. For a piece lying outside the stretch,
    // `o` isn't above `n`, so it fails the length test below.
    const double n = std::max(from, piece_edit_start) - piece_edit_start;
    const double o = std::min(to, piece_edit_start + length) - piece_edit_start;
    // Advanced before the skip below, or the pieces after a skipped one would be measured from the
    // wrong place.
    piece_edit_start += length;
    if (o - n < SHORTEST) continue;
    const bool from_head = n <= SHORTEST, to_tail = o >= length - SHORTEST;
    // Stays a removal when the stretch reaches both ends of the piece.
    PlannedChange change{PlannedChange::Kind::remove, piece.item_id, piece.start, 0, 0};
    if (from_head && !to_tail) {
      change = {PlannedChange::Kind::trim, piece.item_id, piece.start, vod_time_at(kept, o, piece.end, true),
                piece.end};
    } else if (!from_head && to_tail) {
      change = {PlannedChange::Kind::trim, piece.item_id, piece.start, piece.start,
                vod_time_at(kept, n, piece.end, false)};
    } else if (!from_head && !to_tail) {
      change = {PlannedChange::Kind::split, piece.item_id, piece.start,
                vod_time_at(kept, n, piece.end, false), vod_time_at(kept, o, piece.end, true)};
    }
    plan.push_back(change);
  }
  return plan;
}

Result<void> carry_out(LibraryDb& db, const PlannedChange& change) {
  switch (change.kind) {
    case PlannedChange::Kind::remove:
      return db.conn.run("DELETE FROM items WHERE id = ?1", change.item_id);
    case PlannedChange::Kind::trim:
      return trim_piece_range(db, change.item_id, change.first, change.second);
    case PlannedChange::Kind::split:
      return cut_out_of_piece(db, change.item_id, change.piece_start, change.first, change.second);
  }
  return {};
}

}  // namespace

Result<void> cut_out_of_piece(LibraryDb& db, int64_t piece_id, double piece_start, double cut_start,
                              double cut_end) {
  return in_model_transaction(db, [&]() -> Result<void> {
    // The split comes first, while the piece still holds its tail. `piece_id` stays with the first
    // half, which is then trimmed.
    WQ_TRY(const bool split, split_piece_at(db, piece_id, cut_end));
    // Trimming an unsplit piece would drop its tail along with the stretch.
    if (!split) return fail("That stretch can't be cut out of its piece.");
    return trim_piece_range(db, piece_id, piece_start, cut_start);
  });
}

Result<void> remove_edit_stretch(LibraryDb& db, int64_t edit_id, double from, double to) {
  return in_model_transaction(db, [&]() -> Result<void> {
    WQ_TRY(const auto pieces, check_edit_range(db, edit_id, from, to));
    WQ_TRY(const auto marks, list_clip_marks(db, edit_id));
    std::vector<int64_t> cut_marks;
    // Compared in edit time, where the marks stood before the cut. A mark that doesn't play, such
    // as one in a struck gap, isn't matched by its VOD time.
    for (const MarkRecord& placed : place_marks_on_edit(pieces, marks))
      if (placed.kind == "cut" && placed.start >= from - CUT_MARK_MARGIN &&
          placed.start <= to + CUT_MARK_MARGIN)
        cut_marks.push_back(placed.id);
    return with_revision_check(db, edit_id, std::nullopt, [&]() -> Result<void> {
      for (const PlannedChange& change : plan_removal(pieces, from, to)) WQ_CHECK(carry_out(db, change));
      // Deleting an inner group can leave its parent empty, so this repeats until a pass deletes
      // nothing.
      do {
        WQ_CHECK(
            db.conn.run("DELETE FROM items WHERE clip_id = ?1 AND kind = 'group'\nAND NOT EXISTS (SELECT 1 "
                        "FROM items i WHERE "
                        "i.parent = items.id)",
                        edit_id));
      } while (db.conn.changes() > 0);
      WQ_CHECK(renumber_siblings(db, edit_id));
      for (const int64_t mark : cut_marks) WQ_CHECK(db.conn.run("DELETE FROM marks WHERE id = ?1", mark));
      return {};
    });
  });
}

Result<void> remove_from_edit_rows(LibraryDb& db, int64_t edit_id,
                                   const std::vector<std::pair<double, double>>& ranges,
                                   const std::vector<int64_t>& item_ids) {
  return in_model_transaction(db, [&]() -> Result<void> {
    for (const auto& [from, to] : ranges) WQ_CHECK(remove_edit_stretch(db, edit_id, from, to));
    for (const int64_t item : item_ids) {
      // Looked up only now, because the ranges above may already have deleted the item.
      WQ_TRY(const auto clip, item_clip_id(db, item));
      if (clip == edit_id) WQ_CHECK(remove_piece_from_clip(db, item));
    }
    return {};
  });
}

}  // namespace wq
