#include "core/chat/chat_rows.h"

#include <limits>

#include "core/base/fold_text.h"
#include "core/store/many_row_insert.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

constexpr std::string_view CHAT_LINE_COLUMNS = "id, time, author, color, parts, kind, amount";

Result<void> check_row_table(std::string_view table) {
  if (table == "chat" || table == "segments") return {};
  return fail("no table of VOD rows named " + std::string(table));
}

Result<ChatLine> chat_line_from_row(const sql::Statement& row) {
  const RowReader read(row);
  ChatLine line;
  WQ_TRY(line.id, read.int64(0));
  WQ_TRY(line.time, read.number(1));
  WQ_TRY(line.author, read.text(2));
  WQ_TRY(line.color, read.optional_text(3));
  WQ_TRY(const std::string parts, read.text(4));
  WQ_TRY(line.parts, chat_parts_from_json(parts));
  WQ_TRY(const std::string kind, read.text(5));
  line.kind = chat_kind_from_stored(kind);
  WQ_TRY(line.amount, read.optional_number(6));
  return line;
}

Result<std::vector<ChatLine>> collect_lines(sql::Statement& statement) {
  return collect_rows(statement, [&](const RowReader&) { return chat_line_from_row(statement); });
}

}  // namespace

Result<void> insert_chat_messages(LibraryDb& db, int64_t vod_id, const std::vector<ChatMessage>& messages) {
  // Many messages to a statement, so the full-text index isn't written out message by message.
  return insert_many_rows(
      db.conn, "INSERT INTO chat (vod_id, time, author, color, text, parts, kind, amount, event_time)", 9,
      messages.size(), [&](sql::Statement& insert, int first, size_t row) {
        const ChatMessage& message = messages[row];
        return bind_values_from(insert, first, vod_id, message.time, message.author, message.color,
                                chat_text_from_parts(message.parts), chat_parts_to_json(message.parts),
                                chat_kind_name(message.kind), message.amount, message.event_time);
      });
}

Result<std::vector<ChatLine>> list_chat_events(LibraryDb& db, int64_t vod_id) {
  auto statement =
      db.conn.prepare_cached("SELECT " + std::string(CHAT_LINE_COLUMNS) +
                             " FROM chat WHERE vod_id = ?1 AND kind != 'message' ORDER BY time, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  return collect_lines(*statement);
}

Result<std::vector<ChatWindow>> read_chat_window(LibraryDb& db, int64_t vod_id,
                                                 const std::vector<std::pair<double, double>>& ranges,
                                                 uint64_t cap) {
  auto messages = db.conn.prepare_cached(
      "SELECT " + std::string(CHAT_LINE_COLUMNS) +
      " FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3 ORDER BY time, id LIMIT ?4");
  if (!messages) return fail(std::move(messages.error()));
  auto count =
      db.conn.prepare_cached("SELECT count(*) FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3");
  if (!count) return fail(std::move(count.error()));
  // SQLite takes a signed limit; a larger cap means no limit.
  const int64_t limit = cap > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                            ? std::numeric_limits<int64_t>::max()
                            : static_cast<int64_t>(cap);
  std::vector<ChatWindow> windows;
  windows.reserve(ranges.size());
  for (const auto& [start, end] : ranges) {
    messages->reset();
    WQ_CHECK(messages->bind_all(vod_id, start, end, limit));
    ChatWindow window;
    WQ_TRY(window.messages, collect_lines(*messages));
    if (window.messages.size() < cap) {
      window.total = static_cast<uint32_t>(window.messages.size());
    } else {
      count->reset();
      WQ_CHECK(count->bind_all(vod_id, start, end));
      auto row = count->step();
      if (!row) return fail(std::move(row.error()));
      const int64_t total = *row ? count->column_int64(0) : 0;
      window.total = static_cast<uint32_t>(std::min<int64_t>(total, std::numeric_limits<uint32_t>::max()));
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

std::string chat_match_text(const std::vector<std::string>& terms) {
  std::string match;
  for (const std::string& term : terms) {
    const std::vector<std::string> words = fold_text(term);
    if (words.empty()) continue;
    // Folded words hold only letters and digits, so no quote can end the phrase early.
    if (!match.empty()) match += " OR ";
    match += '"';
    for (size_t i = 0; i < words.size(); ++i) {
      if (i) match += ' ';
      match += words[i];
    }
    match += '"';
  }
  return match;
}

Result<std::vector<ChatHit>> search_vod_chat(LibraryDb& db, int64_t vod_id,
                                             const std::vector<std::string>& terms) {
  const std::string match = chat_match_text(terms);
  if (match.empty()) return std::vector<ChatHit>();
  WQ_TRY(const auto range, vod_rowid_range(db, "chat", vod_id));
  auto statement = db.conn.prepare_cached(
      "SELECT c.id, c.time FROM chat_fts f JOIN chat c ON c.id = f.rowid\n"
      "             WHERE chat_fts MATCH ?1 AND f.rowid BETWEEN ?3 AND ?4 AND c.vod_id = ?2 ORDER BY c.time, "
      "c.id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(match, vod_id, range.first, range.second));
  return collect_rows(*statement, [&](const RowReader& read) -> Result<ChatHit> {
    ChatHit hit;
    WQ_TRY(hit.id, read.int64(0));
    WQ_TRY(hit.time, read.number(1));
    return hit;
  });
}

Result<std::pair<int64_t, int64_t>> vod_rowid_range(LibraryDb& db, std::string_view table,
                                                    std::optional<int64_t> vod_id) {
  if (!vod_id) return std::pair(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  WQ_CHECK(check_row_table(table));
  // Apart, each is one look-up in the VOD's index by row id; together in one
  // SELECT, SQLite would walk all the VOD's rows.
  const std::string name(table);
  auto statement =
      db.conn.prepare_cached("SELECT (SELECT min(id) FROM " + name +
                             " WHERE vod_id = ?1), (SELECT max(id) FROM " + name + " WHERE vod_id = ?1)");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(*vod_id));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::pair<int64_t, int64_t>(1, 0);
  return std::pair(statement->column_optional_int64(0).value_or(1),
                   statement->column_optional_int64(1).value_or(0));
}

Result<int64_t> delete_vod_rows_batch(LibraryDb& db, std::string_view table, int64_t vod_id, int64_t limit) {
  WQ_CHECK(check_row_table(table));
  const std::string name(table);
  WQ_CHECK(db.conn.run(
      "DELETE FROM " + name + " WHERE id IN (SELECT id FROM " + name + " WHERE vod_id = ?1 LIMIT ?2)", vod_id,
      limit));
  return db.conn.changes();
}

Result<void> set_chat_state(LibraryDb& db, int64_t vod_id, ChatState state,
                            const std::optional<std::string>& error) {
  std::optional<std::string> stored;
  if (state != ChatState::pending) stored = std::string(chat_state_name(state));
  return db.conn.run("UPDATE vods SET chat = ?2, chat_error = ?3 WHERE id = ?1", vod_id, stored, error);
}

Result<void> clear_vod_chat(LibraryDb& db, int64_t vod_id) {
  WQ_CHECK(db.conn.run("DELETE FROM chat WHERE vod_id = ?1", vod_id));
  return db.conn.run("UPDATE vods SET chat_resume = NULL, chat_slices = NULL WHERE id = ?1", vod_id);
}

Result<void> finish_vod_chat(LibraryDb& db, int64_t vod_id) {
  return db.conn.run(
      "UPDATE vods SET chat = 'done', chat_error = NULL, chat_resume = NULL, chat_slices = NULL WHERE id = "
      "?1",
      vod_id);
}

Result<bool> vod_chat_is_done(LibraryDb& db, int64_t vod_id) {
  WQ_TRY(const auto done, db.conn.query_int64("SELECT chat = 'done' FROM vods WHERE id = ?1", vod_id));
  return done.value_or(0) == 1;
}

Result<void> set_vod_started_at(LibraryDb& db, int64_t vod_id, const std::string& started_at) {
  return db.conn.run("UPDATE vods SET started_at = ?2 WHERE id = ?1", vod_id, started_at);
}

Result<std::vector<int64_t>> vods_wanting_chat(LibraryDb& db) {
  auto statement = db.conn.prepare(
      "SELECT id FROM vods JOIN vod_order o ON o.vod_id = vods.id WHERE chat IS NULL OR chat = 'failed' "
      "ORDER BY "
      "o.position, id DESC");
  if (!statement) return fail(std::move(statement.error()));
  return collect_rows(*statement, [](const RowReader& read) { return read.int64(0); });
}

}  // namespace wq
