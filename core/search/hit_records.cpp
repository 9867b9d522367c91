/*
 * Puts search hits in order and reads which VODs a search covers. hit_order_less and the two bound
 * tests share one key, position ascending and then VOD id descending, and list_scope_vods sorts
 * its rows by it too, so a walk over the scope meets the VODs in hit order.
 */
#include "core/search/hit_records.h"

#include <compare>

#include "core/store/row_reader.h"

namespace wq {

bool hit_order_less(const FoundHit& a, const FoundHit& b) {
  if (a.position != b.position) return a.position < b.position;
  if (a.vod_id != b.vod_id) return a.vod_id > b.vod_id;
  // A plain < would leave NaN unordered and break the ordering a sort relies on; the total order
  // also puts -0 before 0.
  return std::strong_order(a.start, b.start) < 0;
}

bool vod_after_bound(const HitBound& bound, int64_t position, int64_t vod_id) {
  // With the bound at position 5 and VOD 9, VOD 8 at position 5 comes after it and VOD 9 itself
  // does not.
  return position != bound.position ? position > bound.position : vod_id < bound.vod_id;
}

bool after_bound(const HitBound& bound, int64_t position, int64_t vod_id, double start) {
  if (position != bound.position || vod_id != bound.vod_id) return vod_after_bound(bound, position, vod_id);
  // Plainly greater: times that compare equal (0 and -0) may come in either
  // order, so only a greater one tells that those after it are greater too.
  return start > bound.start;
}

std::string sql_placeholders(int first, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += ", ";
    text += "?" + std::to_string(first + static_cast<int>(i));
  }
  return text;
}

Result<std::vector<ScopeEntry>> list_scope_vods(LibraryDb& db, std::optional<int64_t> vod_id,
                                                const std::vector<std::string>& channels) {
  // A null ?1 switches the id test off, so the same condition serves one VOD and all.
  std::string sql =
      "SELECT o.vod_id, o.position FROM vod_order o JOIN vods ON vods.id = o.vod_id\n"
      "                       WHERE (?1 IS NULL OR o.vod_id = ?1)";
  // Channel placeholders start at ?2 because ?1 is the VOD id; the bind loop below adds the same
  // 2.
  if (!channels.empty())
    sql += " AND vods.channel COLLATE NOCASE IN (" + sql_placeholders(2, channels.size()) + ")";
  sql += " ORDER BY o.position, o.vod_id DESC";
  auto statement = db.conn.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind(1, vod_id));
  for (size_t i = 0; i < channels.size(); ++i)
    WQ_CHECK(statement->bind(static_cast<int>(i) + 2, channels[i]));
  const RowReader read(*statement);
  std::vector<ScopeEntry> scope;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    ScopeEntry entry;
    WQ_TRY(entry.vod_id, read.int64(0));
    WQ_TRY(entry.position, read.int64(1));
    scope.push_back(entry);
  }
  return scope;
}

}  // namespace wq
