/*
 * Stores bar clips as rows and finds existing ones by the footage they play. Ranges arrive in
 * seconds, are checked against the VOD's duration or the edit's timeline, and are stored in
 * flicks. For an edit, the range becomes a list of VOD pieces, which is compared with the clips on
 * the bar before rows are created. Functions that create rows without a check rely on the caller's
 * transaction, while the other writers go through the transaction or revision helpers.
 */
#include "core/bars/bar_clips.h"

#include <cmath>

#include "core/base/flicks.h"
#include "core/clips/piece_ops.h"
#include "core/clips/revision_check.h"
#include "core/marks/clip_marks.h"
#include "core/store/row_reader.h"
#include "core/vods/new_clip_row.h"

namespace wq {
namespace {

// One millisecond, the counterpart in seconds of kSameRangeFlicks: 705,600,000 flicks make a
// second, so 705,600 make a millisecond.
constexpr double SAME_RANGE_SECONDS = 0.001;

bool same_kept(const std::vector<SecondsRange>& a, const std::vector<SecondsRange>& b) {
  if (a.size() != b.size()) return false;
  // The comparisons are negated instead of using >=, so a NaN difference counts as not the same.
  for (size_t i = 0; i < a.size(); ++i)
    if (!(std::abs(a[i].first - b[i].first) < SAME_RANGE_SECONDS) ||
        !(std::abs(a[i].second - b[i].second) < SAME_RANGE_SECONDS))
      return false;
  return true;
}

Result<ClipRecord> existing_clip(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(auto clip, get_clip(db, clip_id));
  if (!clip) return fail("That clip is gone.");
  return std::move(*clip);
}

// The change counts against the owner of the bar, so the owner's revision is checked and not the
// clip's own.
Result<void> set_shown(LibraryDb& db, int64_t clip_id, bool shown) {
  return in_model_transaction(db, [&]() -> Result<void> {
    WQ_TRY(const auto owner, db.conn.query_int64("SELECT bar_of FROM clips WHERE id = ?1", clip_id));
    if (!owner) return {};
    return with_revision_check(db, *owner, std::nullopt, [&] {
      return db.conn.run("UPDATE clips SET shown = ?2 WHERE id = ?1", clip_id, shown);
    });
  });
}

}  // namespace

Result<std::vector<ClipRecord>> find_range_clips(LibraryDb& db, int64_t vod_id, double start, double end) {
  WQ_TRY(const auto duration, vod_duration(db, vod_id));
  // An end past the video is pulled back before the search: 50 to 500 on a 100-second VOD looks
  // for 50 to 100.
  WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
  return list_vod_bar_clips_near(db, vod_id, flicks_from_seconds(start), flicks_from_seconds(clamped),
                                 kSameRangeFlicks);
}

Result<int64_t> create_range_clip(LibraryDb& db, std::string_view title, int64_t bar_owner, bool shown,
                                  double start, double end, int64_t vod_id) {
  WQ_TRY(const auto duration, vod_duration(db, vod_id));
  WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
  WQ_TRY(const int64_t clip, new_clip_row(db.conn, title, bar_owner));
  // The row helper takes no shown flag, so the flag is written right after it, inside the same
  // caller's transaction.
  WQ_CHECK(db.conn.run("UPDATE clips SET shown = ?2 WHERE id = ?1", clip, shown));
  const int64_t from = flicks_from_seconds(start), to = flicks_from_seconds(clamped);
  if (auto piece = insert_piece_row(db, clip, vod_id, from, to, "", {}); !piece)
    return fail(std::move(piece.error()));
  // Marks are copied for the clamped range, the same one the piece got.
  WQ_CHECK(copy_vod_marks(db, clip, vod_id, from, to));
  return clip;
}

Result<int64_t> create_range_clip_checked(LibraryDb& db, std::string_view title, int64_t bar_owner,
                                          bool shown, double start, double end, int64_t vod_id,
                                          std::optional<int64_t> expected_owner_revision) {
  return checked_change(db, bar_owner, expected_owner_revision,
                        [&] { return create_range_clip(db, title, bar_owner, shown, start, end, vod_id); });
}

// Compares what is left after struck parts are taken out, so a piece from 2 to 10 with 2 to 5
// struck equals a plain piece from 5 to 10. Order counts: the same footage in another order is a
// different clip.
bool plays_same_ranges(const std::vector<TreePiece>& tree, const std::vector<RangePiece>& pieces) {
  if (tree.size() != pieces.size()) return false;
  for (size_t i = 0; i < tree.size(); ++i)
    if (tree[i].vod_id != pieces[i].vod_id ||
        !same_kept(piece_kept_ranges(tree[i]), kept_ranges(pieces[i].start, pieces[i].end, pieces[i].struck)))
      return false;
  return true;
}

Result<std::optional<ClipRecord>> find_same_bar_clip(LibraryDb& db, int64_t bar_owner,
                                                     const std::vector<RangePiece>& pieces) {
  // Bar order decides between twins. Pieces are read clip by clip until one matches, so a miss
  // reads the whole bar.
  WQ_TRY(auto clips, list_bar_clips(db, bar_owner));
  for (ClipRecord& clip : clips) {
    WQ_TRY(const auto tree, clip_item_tree(db, clip.id));
    if (plays_same_ranges(tree, pieces)) return std::optional<ClipRecord>(std::move(clip));
  }
  return std::optional<ClipRecord>();
}

Result<std::optional<ClipRecord>> find_edit_range_clip(LibraryDb& db, int64_t edit_id, double from,
                                                       double to) {
  WQ_TRY(const auto tree, clip_item_tree(db, edit_id));
  const auto pieces = edit_range_pieces(tree, from, to);
  // A range where nothing plays is no match, not an error. Without this return, an empty list
  // would equal a clip that has no pieces.
  if (pieces.empty()) return std::optional<ClipRecord>();
  return find_same_bar_clip(db, edit_id, pieces);
}

Result<ClipRecord> add_edit_range_clip(LibraryDb& db, int64_t edit_id, double from, double to,
                                       std::string_view title, bool shown) {
  // Lookup and creation share one transaction, so the decision to create and the new rows belong
  // to the same change.
  return in_model_transaction(db, [&]() -> Result<ClipRecord> {
    WQ_TRY(const auto tree, check_edit_range(db, edit_id, from, to));
    const auto pieces = edit_range_pieces(tree, from, to);
    if (pieces.empty()) return fail("Nothing of the edit plays there.");
    WQ_TRY(const auto found, find_same_bar_clip(db, edit_id, pieces));
    if (found) {
      // A clip that is already shown stays shown even when a hidden one is asked for, and a reused
      // clip keeps its title. show_bar_clip enters in_model_transaction again, so that helper must
      // allow nesting.
      if (shown && !found->shown) WQ_CHECK(show_bar_clip(db, found->id));
      // Read again because the record in found predates the change of the shown flag.
      return existing_clip(db, found->id);
    }
    WQ_TRY(const auto marks, marks_in_edit_range(db, edit_id, tree, from, to));
    const auto create = [&] { return create_bar_clip_rows(db, title, edit_id, shown, pieces, marks); };
    // A hidden clip goes in without the edit's revision check, so the edit's revision stays as it
    // was.
    WQ_TRY(const int64_t clip, shown ? with_revision_check(db, edit_id, std::nullopt, create) : create());
    return existing_clip(db, clip);
  });
}

Result<int64_t> create_bar_clip_rows(LibraryDb& db, std::string_view title, int64_t bar_owner, bool shown,
                                     const std::vector<RangePiece>& pieces,
                                     const std::vector<MarkRow>& marks) {
  WQ_TRY(const int64_t clip, new_clip_row(db.conn, title, bar_owner));
  WQ_CHECK(db.conn.run("UPDATE clips SET shown = ?2 WHERE id = ?1", clip, shown));
  for (size_t k = 0; k < pieces.size(); ++k) {
    const RangePiece& piece = pieces[k];
    std::vector<FlickRange> struck;
    for (const auto& [s, e] : piece.struck)
      struck.emplace_back(flicks_from_seconds(s), flicks_from_seconds(e));
    WQ_TRY(const int64_t item, insert_piece_row(db, clip, piece.vod_id, flicks_from_seconds(piece.start),
                                                flicks_from_seconds(piece.end), piece.title, struck));
    // The index in the list becomes the play order, whatever position insert_piece_row gave the
    // item.
    WQ_CHECK(db.conn.run("UPDATE items SET position = ?2 WHERE id = ?1", item, static_cast<int64_t>(k)));
  }
  for (const MarkRow& mark : marks)
    if (auto inserted = insert_mark(db, clip, mark); !inserted) return fail(std::move(inserted.error()));
  return clip;
}

Result<int64_t> add_bar_clip_with_content(LibraryDb& db, int64_t bar_owner, const ClipContent& content) {
  return checked_change(db, bar_owner, std::nullopt, [&]() -> Result<int64_t> {
    WQ_TRY(const int64_t clip, new_clip_row(db.conn, content.title, bar_owner));
    // The clip row has to exist first, since the content is written to it by id; a failure here
    // fails the whole checked change.
    WQ_CHECK(replace_clip_content(db, clip, content));
    return clip;
  });
}

Result<void> show_bar_clip(LibraryDb& db, int64_t clip_id) {
  return set_shown(db, clip_id, true);
}

Result<void> hide_bar_clip(LibraryDb& db, int64_t clip_id) {
  return set_shown(db, clip_id, false);
}

Result<void> set_clip_bounds(LibraryDb& db, int64_t clip_id, double start, double end) {
  return in_model_transaction(db, [&]() -> Result<void> {
    // The clip's range is that of its first piece in play order, which may sit
    // inside a group or be one of several pieces: that piece is the one
    // checked and changed.
    WQ_TRY(const auto tree, clip_item_tree(db, clip_id));
    WQ_TRY(const auto clip, get_clip(db, clip_id));
    if (!clip || tree.empty()) return fail("That clip is gone.");
    const TreePiece& first = tree.front();
    // The limit is the length of the first piece's own VOD, which need not be the VOD whose bar
    // holds the clip: 5 to 50 on a 20-second VOD becomes 5 to 20.
    WQ_TRY(const auto duration, vod_duration(db, first.vod_id));
    WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
    return with_revision_check(db, clip_id, std::nullopt, [&]() -> Result<void> {
      // Only this item's bounds change; the other pieces keep theirs.
      WQ_CHECK(db.conn.run("UPDATE items SET start = ?2, end = ?3 WHERE id = ?1", first.item_id,
                           flicks_from_seconds(start), flicks_from_seconds(clamped)));
      // A render made for the old bounds no longer fits, so it goes back to waiting in the same
      // change, with any earlier error cleared.
      return db.conn.run("UPDATE renders SET status = 'waiting', error = NULL WHERE clip_id = ?1", clip_id);
    });
  });
}

}  // namespace wq
