/*
 * Turns a clip's title, item tree and marks into one value and back into rows, and holds the small
 * statements that place items, marks and bar clips. In a value, parents are list indexes; in the
 * table they are row ids, so writers go through the list in order and note each new id for the
 * children that follow. New items get a provisional position first and their final place from
 * place_new_item, reorder_siblings or move_last_items_to. Functions that go through checked_change
 * bring their own revision check, while the plain row writers count on the caller's.
 */
#include "core/clips/clip_content.h"

#include <algorithm>
#include <unordered_map>

#include "core/base/flicks.h"
#include "core/base/json_text.h"
#include "core/base/unix_time.h"
#include "core/clips/revision_check.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// Positions of a list of entries: each counts the earlier entries with the
// same parent index.
std::vector<int64_t> sibling_positions(const std::vector<ContentItem>& items) {
  // Parents none, 0, 0, none give positions 0, 0, 1, 1. Each entry is compared with all earlier
  // ones, so the cost grows with the square of the list's length.
  std::vector<int64_t> positions(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (items[k].parent == items[i].parent) ++positions[i];
  return positions;
}

std::optional<std::string> people_json(const std::vector<std::string>& people) {
  // No people gives no value, which is stored as NULL and not as an empty JSON list.
  if (people.empty()) return std::nullopt;
  std::string text = "[";
  for (size_t i = 0; i < people.size(); ++i) {
    if (i) text += ',';
    append_json_string(text, people[i]);
  }
  return text + "]";
}

// Reads the first column, so the statement has to select the id there.
Result<std::vector<int64_t>> collect_ids(sql::Statement& statement) {
  return collect_rows(statement, [](const RowReader& read) { return read.int64(0); });
}

}  // namespace

Result<bool> vod_exists(LibraryDb& db, int64_t vod_id) {
  WQ_TRY(const auto found, db.conn.query_int64("SELECT 1 FROM vods WHERE id = ?1", vod_id));
  return found.has_value();
}

Result<void> replace_clip_content(LibraryDb& db, int64_t clip_id, const ClipContent& content) {
  return checked_change(db, clip_id, std::nullopt, [&]() -> Result<void> {
    WQ_CHECK(db.conn.run("UPDATE clips SET title = ?2 WHERE id = ?1", clip_id, content.title));
    // The items are written anew, so their ids change with every replacement; an item id read
    // earlier no longer names the same entry.
    WQ_CHECK(db.conn.run("DELETE FROM items WHERE clip_id = ?1", clip_id));
    const std::vector<int64_t> positions = sibling_positions(content.items);
    // A slot stays empty when its entry wrote no row, so a child of such an entry goes to the top
    // level instead of under a wrong id.
    std::vector<std::optional<int64_t>> ids(content.items.size());
    for (size_t i = 0; i < content.items.size(); ++i) {
      const ContentItem& item = content.items[i];
      std::optional<int64_t> parent;
      if (item.parent && *item.parent < i) parent = ids[*item.parent];
      const char* kind = item.vod_id ? "piece" : "group";
      // A piece of a VOD that is gone writes nothing; its place still counts.
      WQ_CHECK(db.conn.run(
          "INSERT INTO items (clip_id, parent, position, kind, vod_id, start, end, title, struck, origin) "
          "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10 WHERE ?5 IS NULL OR EXISTS (SELECT 1 FROM vods "
          "WHERE id = ?5)",
          clip_id, parent, positions[i], kind, item.vod_id, item.start, item.end, item.title,
          struck_to_json(item.struck), item.origin));
      // An insert that selects no row leaves the last rowid of an earlier insert in place. Without
      // this test a skipped piece would take over the id of another row.
      if (db.conn.changes() > 0) ids[i] = db.conn.last_insert_rowid();
    }
    WQ_CHECK(db.conn.run("DELETE FROM marks WHERE clip_id = ?1", clip_id));
    for (const MarkRow& mark : content.marks) {
      // insert_mark writes without looking for the VOD, so marks of a VOD that is gone have to be
      // passed over here.
      WQ_TRY(const bool live, vod_exists(db, mark.vod_id));
      if (!live) continue;
      if (auto inserted = insert_mark(db, clip_id, mark); !inserted) return fail(std::move(inserted.error()));
    }
    return {};
  });
}

Result<std::optional<ClipContent>> read_clip_content(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(auto title, clip_title(db, clip_id));
  if (!title) return std::optional<ClipContent>();
  ClipContent content;
  content.title = std::move(*title);
  WQ_TRY(const auto rows, list_clip_items(db, clip_id));
  // Maps row ids to list indexes. It is filled as the rows come, so a parent is found only if
  // list_clip_items returns it before its children; otherwise the child would be read as a
  // top-level entry.
  std::unordered_map<int64_t, size_t> index_of;
  for (const ItemRow& row : rows) {
    ContentItem item;
    if (row.parent)
      if (const auto found = index_of.find(*row.parent); found != index_of.end()) item.parent = found->second;
    item.vod_id = row.vod_id;
    item.start = row.start;
    item.end = row.end;
    item.origin = row.origin;
    item.title = row.title;
    item.struck = row.struck;
    index_of.emplace(row.id, content.items.size());
    content.items.push_back(std::move(item));
  }
  WQ_TRY(content.marks, list_clip_marks(db, clip_id));
  return std::optional<ClipContent>(std::move(content));
}

Result<std::vector<int64_t>> insert_item_tree(LibraryDb& db, int64_t clip_id,
                                              const std::vector<ContentItem>& items,
                                              std::optional<int64_t> top_parent) {
  // Positions start at 0 even when `top_parent` already has children, so a caller adding to
  // existing siblings must place the returned ids afterwards.
  const std::vector<int64_t> positions = sibling_positions(items);
  std::vector<int64_t> ids(items.size(), 0);
  std::vector<int64_t> top_ids;
  for (size_t i = 0; i < items.size(); ++i) {
    const ContentItem& item = items[i];
    std::optional<int64_t> parent = top_parent;
    // `top_parent` is only for entries without a parent of their own. The others take the id noted
    // for an earlier entry, which is why parents must come first in the list.
    if (item.parent) parent = *item.parent < i ? std::optional(ids[*item.parent]) : std::nullopt;
    WQ_CHECK(db.conn.run(
        "INSERT INTO items (clip_id, parent, position, kind, vod_id, start, end, struck, title, origin) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        clip_id, parent, positions[i], item.vod_id ? "piece" : "group", item.vod_id, item.start, item.end,
        struck_to_json(item.struck), item.title, item.origin));
    ids[i] = db.conn.last_insert_rowid();
    if (!item.parent) top_ids.push_back(ids[i]);
  }
  return top_ids;
}

Result<int64_t> insert_group(LibraryDb& db, int64_t clip_id, const ClipContent& content,
                             std::optional<size_t> index) {
  // The group is written before its items because they need its id as parent. Position 0 is
  // provisional until place_new_item runs at the end.
  WQ_CHECK(db.conn.run("INSERT INTO items (clip_id, position, kind, title) VALUES (?1, 0, 'group', ?2)",
                       clip_id, content.title));
  const int64_t group = db.conn.last_insert_rowid();
  if (auto items = insert_item_tree(db, clip_id, content.items, group); !items)
    return fail(std::move(items.error()));
  for (const MarkRow& mark : content.marks)
    if (auto inserted = insert_mark(db, clip_id, mark); !inserted) return fail(std::move(inserted.error()));
  WQ_CHECK(place_new_item(db, clip_id, group, index));
  return group;
}

Result<void> reorder_siblings(LibraryDb& db, int64_t clip_id, int64_t item_id, std::optional<size_t> index) {
  // IS matches NULL with NULL, so top-level items, which have no parent, find their siblings too;
  // with = they would find none. The item itself is left out and put back at its new place below.
  auto statement = db.conn.prepare_cached(
      "SELECT id FROM items WHERE clip_id = ?1 AND id != ?2 AND parent IS (SELECT parent FROM items WHERE id "
      "= ?2) ORDER BY position, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(clip_id, item_id));
  WQ_TRY(std::vector<int64_t> ids, collect_ids(*statement));
  statement->reset();
  // An index past the end is cut to the number of the other siblings: with three others, 99
  // becomes 3, the last place.
  const size_t at = index ? std::min(*index, ids.size()) : ids.size();
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), item_id);
  for (size_t position = 0; position < ids.size(); ++position)
    WQ_CHECK(db.conn.run("UPDATE items SET position = ?2 WHERE id = ?1", ids[position],
                         static_cast<int64_t>(position)));
  return {};
}

Result<void> place_new_item(LibraryDb& db, int64_t clip_id, int64_t item_id, std::optional<size_t> index) {
  // A given index renumbers all siblings. Without one, the update below takes the highest position
  // plus one: after 0, 1, 2 comes 3, and an only child gets 0. The item's own provisional position
  // is kept out of that maximum.
  if (index) return reorder_siblings(db, clip_id, item_id, index);
  return db.conn.run(
      "UPDATE items SET position = (SELECT coalesce(max(s.position) + 1, 0) FROM items s WHERE s.clip_id = "
      "?1 "
      "AND s.parent IS items.parent AND s.id != ?2) WHERE id = ?2",
      clip_id, item_id);
}

Result<size_t> top_level_count(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const auto count,
         db.conn.query_int64("SELECT count(*) FROM items WHERE clip_id = ?1 AND parent IS NULL", clip_id));
  return static_cast<size_t>(count.value_or(0));
}

Result<void> move_last_items_to(LibraryDb& db, int64_t clip_id, size_t kept, size_t index) {
  auto statement = db.conn.prepare_cached(
      "SELECT id, position FROM items WHERE clip_id = ?1 AND parent IS NULL ORDER BY position, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(clip_id));
  // The old positions are kept beside the ids so that rows already in place need no write.
  std::vector<std::pair<int64_t, int64_t>> rows;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    const RowReader read(*statement);
    WQ_TRY(const int64_t id, read.int64(0));
    WQ_TRY(const int64_t position, read.int64(1));
    rows.emplace_back(id, position);
  }
  statement->reset();
  // `kept` is limited first and `index` by the result, so that index <= kept <= size holds, as
  // std::rotate needs.
  kept = std::min(kept, rows.size());
  index = std::min(index, kept);
  // With A B C X Y, kept 3 and index 1, the block X Y moves before B, giving A X Y B C. A keeps
  // position 0 and isn't written; the other four are.
  std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(index),
              rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  for (size_t position = 0; position < rows.size(); ++position)
    if (rows[position].second != static_cast<int64_t>(position))
      WQ_CHECK(db.conn.run("UPDATE items SET position = ?2 WHERE id = ?1", rows[position].first,
                           static_cast<int64_t>(position)));
  return {};
}

Result<int64_t> insert_piece_row(LibraryDb& db, int64_t clip_id, int64_t vod_id, int64_t start, int64_t end,
                                 std::string_view title, const std::vector<FlickRange>& struck) {
  WQ_CHECK(
      db.conn.run("INSERT INTO items (clip_id, position, kind, vod_id, start, end, title, struck) VALUES "
                  "(?1, 0, 'piece', "
                  "?2, ?3, ?4, ?5, ?6)",
                  clip_id, vod_id, start, end, title, struck_to_json(struck)));
  return db.conn.last_insert_rowid();
}

Result<int64_t> insert_mark(LibraryDb& db, int64_t clip_id, const MarkRow& mark) {
  std::optional<int64_t> end;
  // The end comes in seconds while `at` is already in flicks, so only the end is converted: 1.5 s
  // becomes 1,058,400,000.
  if (mark.end_at) end = flicks_from_seconds(*mark.end_at);
  // The creation time is the moment of writing, so a copied or restored mark doesn't keep its
  // earlier one.
  WQ_CHECK(db.conn.run(
      "INSERT INTO marks (clip_id, vod_id, kind, at, text, end_at, category, note, source, people, icon, "
      "imported_as, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      clip_id, mark.vod_id, mark.kind, mark.at, mark.text, end, mark.category, mark.note, mark.source,
      people_json(mark.people), mark.icon, mark.imported_as, unix_now_seconds()));
  return db.conn.last_insert_rowid();
}

Result<void> set_bar_order(LibraryDb& db, const std::vector<int64_t>& clip_ids) {
  // Only the clips listed are renumbered. The caller has to pass the whole bar, hidden clips
  // included, or a clip left out keeps a position that another may now have.
  for (size_t k = 0; k < clip_ids.size(); ++k)
    WQ_CHECK(db.conn.run("UPDATE clips SET bar_position = ?2 WHERE id = ?1", clip_ids[k],
                         static_cast<int64_t>(k + 1)));
  return {};
}

Result<void> set_clip_title(LibraryDb& db, int64_t clip_id, std::string_view title) {
  return checked_change(db, clip_id, std::nullopt, [&] {
    return db.conn.run("UPDATE clips SET title = ?2 WHERE id = ?1", clip_id, title);
  });
}

Result<void> delete_clip_row(LibraryDb& db, int64_t clip_id) {
  // Gives an owner only for a shown bar clip. A hidden one falls through the CASE to NULL, a clip
  // on no bar has no `bar_of`, and a clip that is gone has no row; all three end in the plain
  // transaction below.
  WQ_TRY(const auto owner,
         db.conn.query_int64("SELECT CASE WHEN shown THEN bar_of END FROM clips WHERE id = ?1", clip_id));
  const auto remove = [&] { return db.conn.run("DELETE FROM clips WHERE id = ?1", clip_id); };
  if (owner) return checked_change(db, *owner, std::nullopt, remove);
  return in_model_transaction(db, remove);
}

Result<std::vector<int64_t>> list_bar_clip_ids(LibraryDb& db, int64_t bar_owner) {
  // The id settles the order of clips that share a bar position.
  auto statement = db.conn.prepare_cached("SELECT id FROM clips WHERE bar_of = ?1 ORDER BY bar_position, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(bar_owner));
  return collect_ids(*statement);
}

Result<std::optional<std::string>> clip_title(LibraryDb& db, int64_t clip_id) {
  return db.conn.query_text("SELECT title FROM clips WHERE id = ?1", clip_id);
}

Result<std::optional<bool>> is_bar_clip(LibraryDb& db, int64_t clip_id) {
  // The test gives 0 or 1 for every existing row, so an empty result can only mean that the clip
  // is gone.
  WQ_TRY(const auto value,
         db.conn.query_int64("SELECT bar_of IS NOT NULL FROM clips WHERE id = ?1", clip_id));
  if (!value) return std::optional<bool>();
  return std::optional<bool>(*value != 0);
}

Result<bool> is_whole_vod_clip(LibraryDb& db, int64_t clip_id) {
  WQ_TRY(const auto value,
         db.conn.query_int64("SELECT whole_of IS NOT NULL FROM clips WHERE id = ?1", clip_id));
  return value && *value != 0;
}

Result<void> check_edit_id(LibraryDb& db, int64_t clip_id, EditIds takes) {
  // For a bar clip, ?2 decides: 1 (edits alone) refuses it, 0 lets it pass. A whole clip is
  // refused either way. A clip that is gone yields no row, which counts as 0 and passes.
  WQ_TRY(const auto refused,
         db.conn.query_int64(
             "SELECT whole_of IS NOT NULL OR (bar_of IS NOT NULL AND ?2) FROM clips WHERE id = ?1", clip_id,
             takes == EditIds::edits));
  if (refused.value_or(0) != 0) return fail("That isn't an edit.");
  return {};
}

Result<std::optional<int64_t>> item_clip_id(LibraryDb& db, int64_t item_id) {
  return db.conn.query_int64("SELECT clip_id FROM items WHERE id = ?1", item_id);
}

Result<std::vector<int64_t>> unused_vod_ids(LibraryDb& db) {
  // Relies on the piece count kept in the VOD's row instead of searching the items.
  auto statement = db.conn.prepare_cached("SELECT id FROM vods WHERE pieces <= 0 ORDER BY id");
  if (!statement) return fail(std::move(statement.error()));
  return collect_ids(*statement);
}

}  // namespace wq
