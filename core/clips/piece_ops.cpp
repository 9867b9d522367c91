/*
 * Splits, trims, moves and removes single items of a clip, and adds up how long a list of items
 * plays. An edit opens a transaction, looks up its item and returns before with_revision_check
 * when the item is gone or the request doesn't fit. Where the set of siblings changes, their order
 * is put right after the rows are. Callers speak in seconds while rows hold flicks, so ranges are
 * checked in seconds and converted for the write.
 */
#include "core/clips/piece_ops.h"

#include <cmath>
#include <map>

#include "core/base/flicks.h"
#include "core/clips/revision_check.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

constexpr double SPLIT_MARGIN = 0.04;
// The least length of a stretch that plays (shorter kept ranges are dropped).
constexpr double PLAYING_LEAST = 0.04;

// A piece's end in seconds: its own, else its VOD's duration, else 0.
Result<double> piece_end_seconds(LibraryDb& db, int64_t vod_id, std::optional<int64_t> end) {
  if (end) return seconds_from_flicks(*end);
  WQ_TRY(const auto duration, vod_duration(db, vod_id));
  return duration.value_or(0.0);
}

// Counts the items with the same parent that are listed before item_id. Two empty parents compare
// equal, so top-level items are counted among themselves.
Result<size_t> sibling_index(LibraryDb& db, int64_t clip_id, int64_t item_id, std::optional<int64_t> parent) {
  WQ_TRY(const auto items, list_clip_items(db, clip_id));
  size_t index = 0;
  for (const ItemRow& item : items) {
    if (item.id == item_id) break;
    if (item.parent == parent) ++index;
  }
  return index;
}

}  // namespace

Result<double> checked_vod_range_end(std::optional<double> duration, double start, double end) {
  if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || !(end > start))
    return fail("A clip has to end after it starts.");
  if (duration && start >= *duration) return fail("That's past the end of the video.");
  // On a 100 s VOD, 90 to 120 s ends at 100. Without a duration, or with a NaN one, nothing bounds
  // the end and it comes back as given.
  if (duration && !std::isnan(*duration) && end > *duration) return *duration;
  return end;
}

Result<double> checked_clip_range_end(std::optional<double> duration, double start, double end) {
  WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
  // Measured after the cut: 99.97 to 120 s on a 100 s VOD leaves 0.03 s and is refused, however
  // long the requested range was.
  if (clamped - start < PLAYING_LEAST) return fail("Nothing of the video plays there.");
  return clamped;
}

Result<bool> split_piece_at(LibraryDb& db, int64_t piece_id, double t) {
  return in_model_transaction(db, [&]() -> Result<bool> {
    WQ_TRY(const auto piece, get_piece(db, piece_id));
    if (!piece) return false;
    const double start = seconds_from_flicks(piece->start);
    WQ_TRY(const double end, piece_end_seconds(db, piece->vod_id, piece->end));
    // The condition is negated as a whole so that a NaN t, which fails every comparison, is
    // refused as well. An open piece on a VOD without a duration has end 0 here, which leaves no t
    // inside it.
    if (!(t > start + SPLIT_MARGIN && t < end - SPLIT_MARGIN)) return false;
    const int64_t at = flicks_from_seconds(t);
    WQ_TRY(const auto parent, db.conn.query_int64("SELECT parent FROM items WHERE id = ?1", piece_id));
    // Taken before the second half exists, so index + 1 below is the place right behind the first
    // half, which keeps this row and its id.
    WQ_TRY(const size_t index, sibling_index(db, piece->clip_id, piece_id, parent));
    WQ_CHECK(with_revision_check(db, piece->clip_id, std::nullopt, [&]() -> Result<void> {
      WQ_CHECK(db.conn.run("UPDATE items SET end = ?2 WHERE id = ?1", piece_id, at));
      // An open end is written out: 10 s to the end of a 3600 s VOD, split at 100, gives 10–100
      // and 100–3600. Both halves get the whole struck list, uncut.
      const int64_t second_end = piece->end ? *piece->end : flicks_from_seconds(end);
      WQ_TRY(const int64_t second, insert_piece_row(db, piece->clip_id, piece->vod_id, at, second_end,
                                                    piece->title, piece->struck));
      // The insert takes neither parent nor origin, so they are set here, before reorder_siblings
      // has to place the new row among its parent's children.
      WQ_CHECK(db.conn.run(
          "UPDATE items SET parent = ?2, origin = (SELECT origin FROM items WHERE id = ?3) WHERE id = ?1",
          second, parent, piece_id));
      return reorder_siblings(db, piece->clip_id, second, index + 1);
    }));
    return true;
  });
}

Result<void> trim_piece_range(LibraryDb& db, int64_t piece_id, double start, double end) {
  return in_model_transaction(db, [&]() -> Result<void> {
    WQ_TRY(const auto piece, get_piece(db, piece_id));
    if (!piece) return {};
    WQ_TRY(const auto duration, vod_duration(db, piece->vod_id));
    // This check has no least length, so a trim may leave less than PLAYING_LEAST, which
    // checked_clip_range_end would refuse.
    WQ_TRY(const double clamped, checked_vod_range_end(duration, start, end));
    return with_revision_check(db, piece->clip_id, std::nullopt, [&] {
      return db.conn.run("UPDATE items SET start = ?2, end = ?3 WHERE id = ?1", piece_id,
                         flicks_from_seconds(start), flicks_from_seconds(clamped));
    });
  });
}

Result<void> move_piece_to(LibraryDb& db, int64_t item_id, std::optional<size_t> index) {
  return in_model_transaction(db, [&]() -> Result<void> {
    WQ_TRY(const auto clip, item_clip_id(db, item_id));
    if (!clip) return {};
    return with_revision_check(db, *clip, std::nullopt,
                               [&] { return reorder_siblings(db, *clip, item_id, index); });
  });
}

Result<void> remove_piece_from_clip(LibraryDb& db, int64_t item_id) {
  return in_model_transaction(db, [&]() -> Result<void> {
    // Read before the delete, because the row that names the clip is gone by the time
    // renumber_siblings needs it.
    WQ_TRY(const auto clip, item_clip_id(db, item_id));
    if (!clip) return {};
    return with_revision_check(db, *clip, std::nullopt, [&]() -> Result<void> {
      WQ_CHECK(db.conn.run("DELETE FROM items WHERE id = ?1", item_id));
      return renumber_siblings(db, *clip);
    });
  });
}

Result<void> renumber_siblings(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const auto items, list_clip_items(db, clip_id));
  // Tree order keeps each sibling list in (position, id) order.
  std::map<std::optional<int64_t>, int64_t> next;
  for (const ItemRow& item : items) {
    // A parent met for the first time starts at 0. Positions 0, 2, 3 become 0, 1, 2 with two
    // writes; a list without gaps costs none.
    const int64_t position = next[item.parent]++;
    if (item.position != position)
      WQ_CHECK(db.conn.run("UPDATE items SET position = ?2 WHERE id = ?1", item.id, position));
  }
  return {};
}

Result<double> items_length(LibraryDb& db, const std::vector<ContentItem>& items) {
  double total = 0;
  for (const ContentItem& item : items) {
    if (!item.vod_id || !item.start) continue;
    WQ_TRY(const double end, piece_end_seconds(db, *item.vod_id, item.end));
    for (const auto& [u, v] :
         kept_ranges(seconds_from_flicks(*item.start), end, struck_in_seconds(item.struck)))
      total += v - u;
  }
  return total;
}

}  // namespace wq
