#pragma once
// Putting things into an edit: whole VODs, VOD ranges, highlights, clips and
// spans of timelines, either into the edit's item tree at an index or onto
// the edit's bar as clips of their own. A list of puts lands in one
// transaction or not at all.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/clips/edit_timeline.h"
#include "core/store/library_db.h"

namespace wq {

// One thing to put; times are seconds.
struct Put {
  enum class Kind { vod, range, highlight, clip, span };
  Kind kind = Kind::vod;
  int64_t vod_id = 0;                // vod, range, highlight
  double start = 0, end = 0;         // range, highlight (VOD seconds)
  std::optional<std::string> title;  // range (none: a default title), highlight
  int64_t clip_id = 0;               // clip, span
  double from = 0, to = 0;           // span (edit seconds of `clip_id`)
};

// Into the edit at `index` among its top-level items (none or past the end:
// last), or onto the edit's bar.
struct PutTarget {
  bool bar = false;
  std::optional<size_t> index;
};

// The ids of the clips made on the bar, in put order (empty into the edit).
// Fails with "That edit is gone." and the sentences of the single puts.
Result<std::vector<int64_t>> put_items_in_edit(LibraryDb& db, int64_t edit_id, const std::vector<Put>& puts,
                                               const PutTarget& target);
// (title, pieces) of a vod, range, highlight or span put; unchecked ranges.
Result<std::pair<std::string, std::vector<RangePiece>>> resolve_put_pieces(LibraryDb& db, const Put& put);
// A copy of the clip's tree as one group titled like it, with its chapters
// and highlights that play in it; the group's item id.
Result<int64_t> add_clip_to_edit(LibraryDb& db, int64_t edit_id, int64_t clip_id,
                                 std::optional<size_t> index);
// Checks and inserts the pieces in order at `index` (none: last), each with
// the VOD's chapters and highlights of its range.
Result<void> insert_range_pieces(LibraryDb& db, int64_t clip_id, const std::vector<RangePiece>& pieces,
                                 std::optional<size_t> index);
// A new clip on the edit's bar made of the pieces.
Result<int64_t> add_bar_clip_with_pieces(LibraryDb& db, int64_t edit_id, std::string_view title,
                                         const std::vector<RangePiece>& pieces);
// One piece over a range the caller checked (flicks), with the VOD's marks.
Result<int64_t> insert_range_piece(LibraryDb& db, int64_t edit_id, int64_t vod_id, int64_t start, int64_t end,
                                   std::string_view title, std::optional<size_t> index);

}  // namespace wq
