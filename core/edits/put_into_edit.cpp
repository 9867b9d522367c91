/*
 * Puts VODs, ranges, highlights, spans and clips into an edit, either on its timeline or as clips
 * on its bar. put_items_in_edit picks the route for a whole batch; what comes down to pieces goes
 * through resolve_put_pieces and insert_range_pieces, while clips and timeline highlights go in as
 * one group each. Timeline items are appended first and moved to the wanted index afterwards.
 * Ranges travel in seconds and become flicks just before the piece row is written.
 */
#include "core/edits/put_into_edit.h"

#include "core/bars/bar_clips.h"
#include "core/base/flicks.h"
#include "core/clips/clip_content.h"
#include "core/clips/piece_ops.h"
#include "core/clips/revision_check.h"
#include "core/marks/clip_marks.h"
#include "core/store/row_reader.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

// No index means last and stays that way for each piece; from index 2, the pieces k = 0, 1, 2 go
// to 2, 3, 4 and so keep their order.
std::optional<size_t> advanced(std::optional<size_t> index, size_t by) {
  if (!index) return std::nullopt;
  return *index + by;
}

// Turns a missing VOD into an error, so callers hold a record they can read without another check.
Result<VodRecord> existing_vod(LibraryDb& db, int64_t vod_id) {
  WQ_TRY(auto vod, get_vod(db, vod_id));
  if (!vod) return fail("That VOD is gone.");
  return std::move(*vod);
}

// For callers that need the VOD to exist but use nothing from its record.
Result<void> require_vod(LibraryDb& db, int64_t vod_id) {
  WQ_TRY(const bool exists, vod_exists(db, vod_id));
  if (!exists) return fail("That VOD is gone.");
  return {};
}

// A group holding one piece, both titled like the highlight.
Result<void> put_highlight_into_edit(LibraryDb& db, int64_t edit_id, const Put& put,
                                     std::optional<size_t> index) {
  WQ_TRY(const VodRecord vod, existing_vod(db, put.vod_id));
  // The flicks are computed from the end this check returns, not from put.end.
  WQ_TRY(const double end, checked_vod_range_end(vod.duration, put.start, put.end));
  const std::string title = put.title.value_or("");
  const int64_t from = flicks_from_seconds(put.start), to = flicks_from_seconds(end);
  return with_revision_check(db, edit_id, std::nullopt, [&]() -> Result<void> {
    WQ_CHECK(db.conn.run("INSERT INTO items (clip_id, position, kind, title) VALUES (?1, 0, 'group', ?2)",
                         edit_id, title));
    // Read before the piece is inserted, since a further insert on the connection replaces the
    // last rowid.
    const int64_t group = db.conn.last_insert_rowid();
    WQ_TRY(const int64_t piece, insert_piece_row(db, edit_id, put.vod_id, from, to, title, {}));
    // Once the piece hangs under the group, the group alone is placed at the index, so the put
    // adds one top-level item.
    WQ_CHECK(db.conn.run("UPDATE items SET parent = ?2 WHERE id = ?1", piece, group));
    WQ_CHECK(copy_vod_marks(db, edit_id, put.vod_id, from, to));
    return place_new_item(db, edit_id, group, index);
  });
}

// A clip onto the edit's bar: a copy, unless it already lies on that bar.
Result<std::optional<int64_t>> put_clip_onto_bar(LibraryDb& db, int64_t edit_id, int64_t clip_id) {
  WQ_TRY(const auto clip, get_clip(db, clip_id));
  if (!clip) return fail("That clip is gone.");
  // An empty id tells put_items_in_edit that nothing new was made.
  if (clip->bar && clip->bar->kind == ClipBar::Kind::edit && clip->bar->id == edit_id)
    return std::optional<int64_t>();
  WQ_TRY(const auto content, read_clip_content(db, clip_id));
  if (!content) return fail("That clip is gone.");
  WQ_TRY(const int64_t made, add_bar_clip_with_content(db, edit_id, *content));
  return std::optional<int64_t>(made);
}

// A span of the edit itself onto its bar: found again, or made shown.
Result<std::optional<int64_t>> put_own_span_onto_bar(LibraryDb& db, int64_t edit_id, const Put& put) {
  WQ_TRY(const auto found, find_edit_range_clip(db, edit_id, put.from, put.to));
  if (found) return std::optional<int64_t>();
  WQ_TRY(const std::string title, edit_range_title(db, edit_id, put.from, put.to));
  WQ_TRY(const ClipRecord made, add_edit_range_clip(db, edit_id, put.from, put.to, title, true));
  return std::optional<int64_t>(made.id);
}

Result<std::optional<int64_t>> put_onto_bar(LibraryDb& db, int64_t edit_id, const Put& put) {
  if (put.kind == Put::Kind::clip) return put_clip_onto_bar(db, edit_id, put.clip_id);
  // Only a span of this very edit is handled here. One from another edit falls through and is
  // resolved into pieces, as VODs, ranges and highlights are.
  if (put.kind == Put::Kind::span && put.clip_id == edit_id) return put_own_span_onto_bar(db, edit_id, put);
  WQ_TRY(const auto resolved, resolve_put_pieces(db, put));
  WQ_TRY(const int64_t made, add_bar_clip_with_pieces(db, edit_id, resolved.first, resolved.second));
  return std::optional<int64_t>(made);
}

// The number of top-level items the put added.
Result<size_t> put_into(LibraryDb& db, int64_t edit_id, const Put& put, std::optional<size_t> index) {
  // Caught before resolve_put_pieces, which would give a bare piece: on the timeline a highlight
  // gets a group around it, on the bar it doesn't.
  if (put.kind == Put::Kind::highlight) {
    WQ_CHECK(put_highlight_into_edit(db, edit_id, put, index));
    return 1;
  }
  if (put.kind == Put::Kind::clip) {
    if (auto group = add_clip_to_edit(db, edit_id, put.clip_id, index); !group)
      return fail(std::move(group.error()));
    return 1;
  }
  WQ_TRY(const auto resolved, resolve_put_pieces(db, put));
  WQ_CHECK(insert_range_pieces(db, edit_id, resolved.second, index));
  return resolved.second.size();
}

}  // namespace

Result<std::vector<int64_t>> put_items_in_edit(LibraryDb& db, int64_t edit_id, const std::vector<Put>& puts,
                                               const PutTarget& target) {
  WQ_TRY(const auto revision, clip_revision(db, edit_id));
  if (!revision) return fail("That edit is gone.");
  // Clip puts enter in_model_transaction a second time through add_clip_to_edit, so it has to work
  // nested.
  return in_model_transaction(db, [&]() -> Result<std::vector<int64_t>> {
    std::vector<int64_t> made;
    if (target.bar) {
      for (const Put& put : puts) {
        WQ_TRY(const auto clip, put_onto_bar(db, edit_id, put));
        // The result holds newly made bar clips only, so it can be shorter than the puts;
        // target.index plays no part on the bar.
        if (clip) made.push_back(*clip);
      }
      return made;
    }
    // Every item goes last, in order, and the new ones then move to the
    // index as one block: placing each at the index in turn renumbered all
    // the items after it, put after put.
    WQ_TRY(const size_t before, top_level_count(db, edit_id));
    for (const Put& put : puts) WQ_CHECK(put_into(db, edit_id, put, std::nullopt));
    // The count taken ahead of the puts is also where the first new item lies. With 5 items
    // before, three puts of one item each and index 2, the items at 5, 6, 7 move to 2, 3, 4. An
    // index of 5 or more needs no move, as the items are already last.
    if (target.index && *target.index < before)
      WQ_CHECK(with_revision_check(db, edit_id, std::nullopt,
                                   [&] { return move_last_items_to(db, edit_id, before, *target.index); }));
    return made;
  });
}

// Gives the title and the pieces, in seconds, without writing anything, so the same result serves
// the timeline and the bar.
Result<std::pair<std::string, std::vector<RangePiece>>> resolve_put_pieces(LibraryDb& db, const Put& put) {
  using Resolved = std::pair<std::string, std::vector<RangePiece>>;
  switch (put.kind) {
    case Put::Kind::vod: {
      WQ_TRY(const VodRecord vod, existing_vod(db, put.vod_id));
      // The piece runs from 0 to the VOD's duration, so without one it has no end.
      if (!vod.duration) return fail("How long \u201c" + vod.title + "\u201d is isn't known yet.");
      return Resolved(vod.title, {RangePiece{put.vod_id, 0, *vod.duration, {}, vod.title}});
    }
    case Put::Kind::range: {
      WQ_CHECK(require_vod(db, put.vod_id));
      std::string title;
      // A given title wins even when empty; the words are read only when there is none.
      if (put.title) {
        title = *put.title;
      } else {
        WQ_TRY(const auto words, words_in_vod_range(db, put.vod_id, put.start, put.end));
        title = default_clip_title(words, put.start);
      }
      return Resolved(title, {RangePiece{put.vod_id, put.start, put.end, {}, title}});
    }
    case Put::Kind::highlight: {
      WQ_CHECK(require_vod(db, put.vod_id));
      // Unlike a range, an untitled highlight stays untitled instead of being named after its
      // words.
      const std::string title = put.title.value_or("");
      return Resolved(title, {RangePiece{put.vod_id, put.start, put.end, {}, title}});
    }
    case Put::Kind::span: {
      WQ_TRY(const auto tree, check_edit_range(db, put.clip_id, put.from, put.to));
      auto pieces = edit_range_pieces(tree, put.from, put.to);
      // A range can pass the check and still yield no piece; that is refused here rather than
      // adding an empty clip or nothing at all.
      if (pieces.empty()) return fail("Nothing of the edit plays there.");
      WQ_TRY(std::string title, edit_range_title(db, put.clip_id, put.from, put.to));
      return Resolved(std::move(title), std::move(pieces));
    }
    case Put::Kind::clip:
      break;
  }
  // Both put_onto_bar and put_into send clips elsewhere before they resolve, so this answers a
  // direct call with a clip.
  return fail("A clip is put by its own steps, not as pieces.");
}

Result<int64_t> add_clip_to_edit(LibraryDb& db, int64_t edit_id, int64_t clip_id,
                                 std::optional<size_t> index) {
  return in_model_transaction(db, [&]() -> Result<int64_t> {
    WQ_TRY(auto content, read_clip_content(db, clip_id));
    if (!content) return fail("That clip is gone.");
    // Stands after the read, so an id that is gone is reported as gone even when both ids are
    // equal.
    if (clip_id == edit_id) return fail("A clip can't go inside itself.");
    WQ_TRY(const auto tree, clip_item_tree(db, clip_id));
    std::vector<MarkRow> along;
    // The placed records only tell, by id, which marks have a place on the clip's tree. The clip's
    // own mark rows are what goes along, without the cuts.
    for (const MarkRecord& placed : place_marks_on_edit(tree, content->marks)) {
      if (placed.kind == "cut") continue;
      for (const MarkRow& mark : content->marks)
        if (mark.id == placed.id) along.push_back(mark);
    }
    content->marks = std::move(along);
    return with_revision_check(db, edit_id, std::nullopt,
                               [&] { return insert_group(db, edit_id, *content, index); });
  });
}

Result<void> insert_range_pieces(LibraryDb& db, int64_t clip_id, const std::vector<RangePiece>& pieces,
                                 std::optional<size_t> index) {
  // Serves an edit as well as a bar clip made a moment ago; clip_id is whichever one receives the
  // pieces.
  return checked_change(db, clip_id, std::nullopt, [&]() -> Result<void> {
    for (size_t k = 0; k < pieces.size(); ++k) {
      const RangePiece& piece = pieces[k];
      // Looked up for each piece, since the pieces of a span may come from different VODs.
      WQ_TRY(const auto duration, vod_duration(db, piece.vod_id));
      WQ_TRY(const double end, checked_vod_range_end(duration, piece.start, piece.end));
      const int64_t from = flicks_from_seconds(piece.start), to = flicks_from_seconds(end);
      std::vector<FlickRange> struck;
      // Struck ranges go through the same conversion as the piece's ends, so equal seconds give
      // equal flicks.
      for (const auto& [s, e] : piece.struck)
        struck.emplace_back(flicks_from_seconds(s), flicks_from_seconds(e));
      WQ_TRY(const int64_t item, insert_piece_row(db, clip_id, piece.vod_id, from, to, piece.title, struck));
      WQ_CHECK(copy_vod_marks(db, clip_id, piece.vod_id, from, to));
      WQ_CHECK(place_new_item(db, clip_id, item, advanced(index, k)));
    }
    return {};
  });
}

Result<int64_t> add_bar_clip_with_pieces(LibraryDb& db, int64_t edit_id, std::string_view title,
                                         const std::vector<RangePiece>& pieces) {
  // The outer change covers the edit, and insert_range_pieces opens another for the new clip, so
  // both go through checked_change.
  return checked_change(db, edit_id, std::nullopt, [&]() -> Result<int64_t> {
    WQ_TRY(const int64_t clip, new_clip_row(db.conn, title, edit_id));
    // The new clip takes its pieces without an index, each going last, which keeps their order.
    WQ_CHECK(insert_range_pieces(db, clip, pieces, std::nullopt));
    return clip;
  });
}

// Takes start and end in flicks, not seconds: they reach insert_piece_row unconverted and don't
// pass through checked_vod_range_end, so the caller settles the range beforehand.
Result<int64_t> insert_range_piece(LibraryDb& db, int64_t edit_id, int64_t vod_id, int64_t start, int64_t end,
                                   std::string_view title, std::optional<size_t> index) {
  return checked_change(db, edit_id, std::nullopt, [&]() -> Result<int64_t> {
    WQ_TRY(const int64_t item, insert_piece_row(db, edit_id, vod_id, start, end, title, {}));
    WQ_CHECK(copy_vod_marks(db, edit_id, vod_id, start, end));
    WQ_CHECK(place_new_item(db, edit_id, item, index));
    return item;
  });
}

}  // namespace wq
