#pragma once
// A clip's own content as one value (title, item tree, marks) and the row
// writers of the item tree and marks. The content is the form in which a clip
// is copied, snapshotted, restored, put into edits and pasted.
//
// The writers marked "inside a check" raise no revision and open no
// transaction: their callers run them under the revision check of the clip
// concerned (revision_check.h). The others check and commit on their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_rows.h"
#include "core/store/library_db.h"

namespace wq {

// One entry of a clip's content: an items row without id and position, its
// parent given by index into the same list. An entry without VOD is a group.
struct ContentItem {
  std::optional<size_t> parent;
  std::optional<int64_t> vod_id;
  std::optional<int64_t> start;
  std::optional<int64_t> end;  // none: up to the VOD's end
  std::optional<int64_t> origin;
  std::string title;
  std::vector<FlickRange> struck;
  bool operator==(const ContentItem&) const = default;
};

struct ClipContent {
  std::string title;
  std::vector<ContentItem> items;  // pre-order: parents before their children
  std::vector<MarkRow> marks;      // ids are not used
};

// Replaces title, items and marks together under the clip's check. Pieces and
// marks of VODs that are gone are left out; a group stays even when emptied.
Result<void> replace_clip_content(LibraryDb& db, int64_t clip_id, const ClipContent& content);
// None when the clip is gone. Mark ids are those of the rows read.
Result<std::optional<ClipContent>> read_clip_content(LibraryDb& db, int64_t clip_id);

// Inside a check. Writes the entries under `top_parent` (an item id, or the
// top level), positions counted among the new entries only; returns the ids of
// the new top-level entries in list order.
Result<std::vector<int64_t>> insert_item_tree(LibraryDb& db, int64_t clip_id,
                                              const std::vector<ContentItem>& items,
                                              std::optional<int64_t> top_parent);
// Inside a check. A top-level group titled like the content holding its
// items, with its marks written to the clip, placed at `index` (none: last).
Result<int64_t> insert_group(LibraryDb& db, int64_t clip_id, const ClipContent& content,
                             std::optional<size_t> index);
// Inside a check. Moves the item to `index` among its siblings (none or past
// the end: last) and renumbers them 0, 1, 2, …
Result<void> reorder_siblings(LibraryDb& db, int64_t clip_id, int64_t item_id, std::optional<size_t> index);
// Inside a check. Places an item just inserted among its siblings at `index`
// (none: last). Putting it last looks only at the last sibling, so a caller
// adding many items one after another stays linear.
Result<void> place_new_item(LibraryDb& db, int64_t clip_id, int64_t item_id, std::optional<size_t> index);
// Inside a check. The clip's top-level items after the first `kept` (those
// put last since) move as one block to `index` among the first `kept`; the
// top level is then numbered 0, 1, 2, … Each row is read and written once.
Result<void> move_last_items_to(LibraryDb& db, int64_t clip_id, size_t kept, size_t index);
// The number of the clip's top-level items.
Result<size_t> top_level_count(LibraryDb& db, int64_t clip_id);
// Inside a check. A top-level piece at position 0 until its caller reorders it.
Result<int64_t> insert_piece_row(LibraryDb& db, int64_t clip_id, int64_t vod_id, int64_t start, int64_t end,
                                 std::string_view title, const std::vector<FlickRange>& struck);
// Inside a check. Writes a mark with all its fields (its id is not used); the
// end is converted to flicks, an empty people list is stored as NULL.
Result<int64_t> insert_mark(LibraryDb& db, int64_t clip_id, const MarkRow& mark);
// Inside a check. Renumbers the bar: the k-th id gets bar position k, from 1.
Result<void> set_bar_order(LibraryDb& db, const std::vector<int64_t>& clip_ids);

Result<void> set_clip_title(LibraryDb& db, int64_t clip_id, std::string_view title);
// Deletes the clip with its items, marks, render row and bar clips. A shown
// bar clip is deleted under its owner's check; anything else (also a clip
// that is already gone) without one.
Result<void> delete_clip_row(LibraryDb& db, int64_t clip_id);

// The ids of every clip on the owner's bar, shown or hidden, with or without
// pieces, in bar order.
Result<std::vector<int64_t>> list_bar_clip_ids(LibraryDb& db, int64_t bar_owner);
Result<std::optional<std::string>> clip_title(LibraryDb& db, int64_t clip_id);
// True for a bar clip, shown or hidden; none when the clip is gone.
Result<std::optional<bool>> is_bar_clip(LibraryDb& db, int64_t clip_id);
// True for a VOD's whole clip (false when the clip is gone).
Result<bool> is_whole_vod_clip(LibraryDb& db, int64_t clip_id);

// Which ids an edit command takes: edits of the library alone (the commands
// of an edit's bar), or those and clips on a bar too, which the edit view
// opens as edits of their own (their name, pieces, marks, lines, render).
enum class EditIds { edits, edits_and_bar_clips };
// "That isn't an edit." for an id the command doesn't take: a VOD's whole
// clip always, a bar clip unless it takes them. A clip that is gone passes,
// so that each command says so in its own words.
Result<void> check_edit_id(LibraryDb& db, int64_t clip_id, EditIds takes);
Result<std::optional<int64_t>> item_clip_id(LibraryDb& db, int64_t item_id);
// The VODs that no item uses.
Result<std::vector<int64_t>> unused_vod_ids(LibraryDb& db);
// Whether a VOD row exists.
Result<bool> vod_exists(LibraryDb& db, int64_t vod_id);

}  // namespace wq
