/*
 * Reads and rewrites the mixed order of VODs and edits, and converts its entries from and to JSON.
 * Both kinds live in the clips table: a row with whole_of set stands for that VOD and is named by
 * the VOD's id, while other rows are named by their own id. Reading and writing have to make the
 * same distinction.
 */
#include "core/clips/library_order.h"

#include "core/store/row_reader.h"
#include "core/store/transaction_scope.h"

namespace wq {

Result<std::vector<LibraryItem>> library_order(LibraryDb& db) {
  // whole_of IS NULL is 0 for a VOD's row and 1 for an edit's, which puts VODs first at equal
  // positions.
  auto statement = db.conn.prepare_cached(
      "SELECT whole_of, id FROM clips WHERE position IS NOT NULL ORDER BY position, whole_of IS NULL, id "
      "DESC");
  if (!statement) return fail(std::move(statement.error()));
  return collect_rows(*statement, [](const RowReader& row) -> Result<LibraryItem> {
    WQ_TRY(const auto whole_of, row.optional_int64(0));
    WQ_TRY(const int64_t clip_id, row.int64(1));
    if (whole_of) return LibraryItem{LibraryKind::vod, *whole_of};
    return LibraryItem{LibraryKind::edit, clip_id};
  });
}

Result<void> set_library_positions(LibraryDb& db, const std::vector<LibraryItem>& items) {
  // An immediate transaction takes SQLite's write lock at the start, and a failing update undoes
  // the earlier ones, so no half-written order remains.
  return in_transaction(db.conn, sql::TransactionKind::immediate, [&]() -> Result<void> {
    for (size_t index = 0; index < items.size(); ++index) {
      const LibraryItem& item = items[index];
      const int64_t position = static_cast<int64_t>(index);
      // The whole_of IS NULL condition keeps an edit item from moving a VOD's row when it carries
      // that row's clip id.
      if (item.kind == LibraryKind::vod)
        WQ_CHECK(db.conn.run("UPDATE clips SET position = ?2 WHERE whole_of = ?1", item.id, position));
      else
        WQ_CHECK(db.conn.run("UPDATE clips SET position = ?2 WHERE id = ?1 AND whole_of IS NULL", item.id,
                             position));
    }
    return {};
  });
}

Result<LibraryItem> library_item_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("expected an object with kind and id");
  const auto kind = value.find("kind");
  const auto id = value.find("id");
  if (kind == value.end()) return fail("missing field `kind`");
  if (id == value.end()) return fail("missing field `id`");
  if (!id->is_number_integer()) return fail("`id` is not an integer");
  // A kind that is not a string equals neither name and ends in the last error.
  if (*kind == "vod") return LibraryItem{LibraryKind::vod, id->get<int64_t>()};
  if (*kind == "edit") return LibraryItem{LibraryKind::edit, id->get<int64_t>()};
  return fail("unknown kind, expected `vod` or `edit`");
}

nlohmann::ordered_json library_items_json(const std::vector<LibraryItem>& items) {
  // The ordered type keeps kind before id; plain nlohmann::json would sort the keys.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const LibraryItem& item : items) {
    nlohmann::ordered_json entry;
    entry["kind"] = item.kind == LibraryKind::vod ? "vod" : "edit";
    entry["id"] = item.id;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace wq
