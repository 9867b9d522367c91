/*
 * Reads and writes a VOD's chat rows through SQL statements on the library's connection. Writers
 * that add or remove chat rows finish by refreshing the chat's time blocks, so a new writer here
 * has to do the same. Reads of whole lines share one column list and one row mapping. Window
 * totals and binned counts rest on the per-second counts, going back to single messages only where
 * a boundary cuts through a second. Search turns terms into a full-text query and narrows it by
 * the VOD's range of row ids.
 */
#include "core/chat/chat_rows.h"

#include <cmath>
#include <limits>

#include "core/base/fold_text.h"
#include "core/store/chat_time_blocks.h"
#include "core/store/many_row_insert.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// The order is fixed: chat_line_from_row reads these columns by position, 0 to 6, so a change here
// needs the same change there.
constexpr std::string_view CHAT_LINE_COLUMNS = "id, time, author, color, parts, kind, amount";

// A table name can't be bound as a parameter, so callers join it into the SQL text. This check
// limits what can be joined to two fixed names.
Result<void> check_row_table(std::string_view table) {
  if (table == "chat" || table == "segments") return {};
  return fail("no table of VOD rows named " + std::string(table));
}

// Stops at the first column that can't be read, parts that don't parse included, and one such row
// fails the whole list. The platform isn't among the columns and stays unset.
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

// The reader handed to the lambda goes unused, because chat_line_from_row makes its own over the
// same statement, which stands at the same row.
Result<std::vector<ChatLine>> collect_lines(sql::Statement& statement) {
  return collect_rows(statement, [&](const RowReader&) { return chat_line_from_row(statement); });
}

}  // namespace

Result<void> insert_chat_messages(LibraryDb& db, int64_t vod_id, const std::vector<ChatMessage>& messages) {
  // Many messages to a statement, so the full-text index isn't written out message by message.
  WQ_CHECK(insert_many_rows(
      db.conn, "INSERT INTO chat (vod_id, time, author, color, text, parts, kind, amount, event_time)", 9,
      messages.size(), [&](sql::Statement& insert, int first, size_t row) {
        const ChatMessage& message = messages[row];
        // Nine values in the order of the INSERT's columns, matching the 9 given above. The parts
        // are stored twice, as plain text and as the JSON that chat_line_from_row parses back.
        return bind_values_from(insert, first, vod_id, message.time, message.author, message.color,
                                chat_text_from_parts(message.parts), chat_parts_to_json(message.parts),
                                chat_kind_name(message.kind), message.amount, message.event_time);
      }));
  // Inserting empties the time blocks it touches, and this makes them again once all rows are in.
  return refresh_chat_time_blocks(db.conn);
}

Result<std::vector<ChatLine>> list_chat_events(LibraryDb& db, int64_t vod_id) {
  auto statement =
      db.conn.prepare_cached("SELECT " + std::string(CHAT_LINE_COLUMNS) +
                             " FROM chat WHERE vod_id = ?1 AND kind != 'message' ORDER BY time, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(vod_id));
  return collect_lines(*statement);
}

namespace {

// How many of the VOD's messages are timed in [start, end), from the counts
// per second: only the seconds at the two ends are read message by message.
Result<uint32_t> count_chat_between(LibraryDb& db, int64_t vod_id, double start, double end) {
  // Written as a negation so that a NaN at either end also counts as an empty range, like 20 to
  // 10.
  if (!(start < end)) return 0u;
  std::vector<uint32_t> counts(3, 0);
  // Bin 0 is before the range, 1 inside and 2 after. The numbers rise with time, as
  // count_chat_into_bins requires, and only bin 1 is returned.
  const auto bin_of = [&](double time) -> size_t { return time < start ? 0 : time < end ? 1 : 2; };
  const int64_t first = sqlite_integer_of(start), last = sqlite_integer_of(end);
  // Takes one second more on each side, stopping at the ends of the 64-bit range, where adding
  // would overflow. For [10, 20) seconds 9 to 21 are read; 9 lands in bin 0, 20 and 21 in bin 2,
  // so the extra ones don't alter the total.
  const auto widen = [](int64_t second, int64_t by) {
    return by < 0 ? (second == std::numeric_limits<int64_t>::min() ? second : second + by)
                  : (second == std::numeric_limits<int64_t>::max() ? second : second + by);
  };
  WQ_CHECK(count_chat_into_bins(db, vod_id, bin_of, counts, std::pair(widen(first, -1), widen(last, 1))));
  return counts[1];
}

}  // namespace

Result<std::vector<ChatWindow>> read_chat_window(LibraryDb& db, int64_t vod_id,
                                                 const std::vector<std::pair<double, double>>& ranges,
                                                 uint64_t cap) {
  auto messages = db.conn.prepare_cached(
      "SELECT " + std::string(CHAT_LINE_COLUMNS) +
      " FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3 ORDER BY time, id LIMIT ?4");
  if (!messages) return fail(std::move(messages.error()));
  // The limit also keeps the cast to a signed number below valid: the largest uint64_t would
  // become -1, which SQLite takes as no limit at all.
  const uint64_t kept = std::min(cap, MAX_CHAT_WINDOW_MESSAGES);
  std::vector<ChatWindow> windows;
  windows.reserve(ranges.size());
  for (const auto& [start, end] : ranges) {
    // The statement serves every range in turn, and SQLite refuses new values on one that has been
    // stepped and not reset.
    messages->reset();
    WQ_CHECK(messages->bind_all(vod_id, start, end, static_cast<int64_t>(kept)));
    ChatWindow window;
    WQ_TRY(window.messages, collect_lines(*messages));
    // Fewer rows than the limit means nothing was cut off, so their number is the total. With five
    // messages in the range, a cap of 10 gives 5 directly, while a cap of 2 fills up and needs the
    // count. A cap of 0 always counts.
    if (window.messages.size() < kept) {
      window.total = static_cast<uint32_t>(window.messages.size());
    } else {
      WQ_TRY(window.total, count_chat_between(db, vod_id, start, end));
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

std::string chat_match_text(const std::vector<std::string>& terms) {
  std::string match;
  for (const std::string& term : terms) {
    const std::vector<std::string> words = fold_text(term);
    // A term such as "..." folds to no words and is left out. The OR below depends on the text
    // built so far, not on the term's place, so a skipped first term leaves no stray OR.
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

namespace {

// Past this, seconds are no longer whole numbers apart as reals.
constexpr int64_t LAST_WHOLE_SECOND = int64_t{1} << 52;

// The first and last time whose whole second, cut toward zero, is `second`.
std::pair<double, double> times_of_second(int64_t second) {
  const auto s = static_cast<double>(second);
  constexpr double up = std::numeric_limits<double>::infinity();
  // Both ends belong to the second, so the open end is the nearest double inside it: 5 gives 5.0
  // to just under 6, and -5 gives just above -6 to -5.0.
  if (second > 0) return {s, std::nextafter(s + 1, -up)};
  if (second < 0) return {std::nextafter(s - 1, up), s};
  // Cutting toward zero brings both -0.9 and 0.9 to 0, so this second is nearly two seconds wide.
  return {std::nextafter(-1.0, up), std::nextafter(1.0, -up)};
}

}  // namespace

// Since bin_of never falls as time grows, a second whose first and last times share a bin lies
// wholly in it, and its stored count can be added at once. Counts are added to what the vector
// already holds, so the caller sets the starting values.
Result<void> count_chat_into_bins(LibraryDb& db, int64_t vod_id, const std::function<size_t(double)>& bin_of,
                                  std::vector<uint32_t>& counts,
                                  std::optional<std::pair<int64_t, int64_t>> seconds) {
  auto per_second = db.conn.prepare_cached(
      "SELECT second, messages FROM chat_seconds WHERE vod_id = ?1 AND second BETWEEN ?2 AND ?3");
  if (!per_second) return fail(std::move(per_second.error()));
  // Includes both ends, to match the pairs times_of_second gives. It is a statement of its own
  // because it runs while per_second is still partway through its rows.
  auto times =
      db.conn.prepare_cached("SELECT time FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time <= ?3");
  if (!times) return fail(std::move(times.error()));
  // Each message of [first, last] into its own bin.
  auto count_each = [&](double first, double last) -> Result<void> {
    times->reset();
    WQ_CHECK(times->bind_all(vod_id, first, last));
    for (;;) {
      auto row = times->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) return {};
      counts[bin_of(times->column_double(0))] += 1;
    }
  };
  const auto [from, to] =
      seconds.value_or(std::pair(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
  WQ_CHECK(per_second->bind_all(vod_id, from, to));
  bool beyond = false;
  for (;;) {
    auto row = per_second->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    const int64_t second = per_second->column_int64(0);
    const int64_t messages = per_second->column_int64(1);
    // These seconds are passed over here and their messages read by time after the loop, so none
    // is counted twice.
    if (second >= LAST_WHOLE_SECOND || second <= -LAST_WHOLE_SECOND) {
      beyond = true;
      continue;
    }
    const auto [first, last] = times_of_second(second);
    const size_t bin = bin_of(first);
    // With a bin edge at 10.5, second 10 runs from bin to bin and its messages are read one by
    // one; second 11 is added whole.
    if (bin == bin_of(last))
      counts[bin] += static_cast<uint32_t>(messages);
    else
      WQ_CHECK(count_each(first, last));
  }
  if (beyond) {
    constexpr double edge = static_cast<double>(LAST_WHOLE_SECOND);
    constexpr double up = std::numeric_limits<double>::infinity();
    // Both far ends are read whichever side was seen, infinite times included; a side without
    // messages adds nothing. The bounds in `seconds` don't apply here, but bin_of still places
    // each message.
    WQ_CHECK(count_each(edge, up));
    WQ_CHECK(count_each(-up, -edge));
  }
  return {};
}

Result<std::vector<ChatHit>> search_vod_chat(LibraryDb& db, int64_t vod_id,
                                             const std::vector<std::string>& terms) {
  const std::string match = chat_match_text(terms);
  if (match.empty()) return std::vector<ChatHit>();
  // Keeps the full-text search to the stretch of ids the VOD occupies. VODs' ids can interleave,
  // one holding 2 to 5 and another 1 and 6, so the query still compares vod_id.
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
  // Returns before the table name is checked, as no SQL is built from it.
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
  // Without rows both subqueries give NULL, and the range becomes 1 to 0, which BETWEEN matches to
  // nothing.
  return std::pair(statement->column_optional_int64(0).value_or(1),
                   statement->column_optional_int64(1).value_or(0));
}

// Meant to be called repeatedly: 2,500 rows with a limit of 1,000 give 1000, 1000, 500 and then 0.
Result<int64_t> delete_vod_rows_batch(LibraryDb& db, std::string_view table, int64_t vod_id, int64_t limit) {
  WQ_CHECK(check_row_table(table));
  const std::string name(table);
  WQ_CHECK(db.conn.run(
      "DELETE FROM " + name + " WHERE id IN (SELECT id FROM " + name + " WHERE vod_id = ?1 LIMIT ?2)", vod_id,
      limit));
  // Read before the refresh, whose own writes could replace the connection's count of changed
  // rows.
  const int64_t deleted = db.conn.changes();
  if (table == "chat") WQ_CHECK(refresh_chat_time_blocks(db.conn));
  return deleted;
}

Result<void> set_chat_state(LibraryDb& db, int64_t vod_id, ChatState state,
                            const std::optional<std::string>& error) {
  std::optional<std::string> stored;
  // Pending leaves the value empty and so stores NULL, which vods_wanting_chat looks for. An id
  // without a VOD updates nothing and is no error.
  if (state != ChatState::pending) stored = std::string(chat_state_name(state));
  return db.conn.run("UPDATE vods SET chat = ?2, chat_error = ?3 WHERE id = ?1", vod_id, stored, error);
}

Result<void> clear_vod_chat(LibraryDb& db, int64_t vod_id) {
  WQ_CHECK(db.conn.run("DELETE FROM chat WHERE vod_id = ?1", vod_id));
  WQ_CHECK(refresh_chat_time_blocks(db.conn));
  // Only the partial download is forgotten; the chat state and its error stay as they were.
  return db.conn.run("UPDATE vods SET chat_resume = NULL, chat_slices = NULL WHERE id = ?1", vod_id);
}

Result<void> finish_vod_chat(LibraryDb& db, int64_t vod_id) {
  return db.conn.run(
      "UPDATE vods SET chat = 'done', chat_error = NULL, chat_resume = NULL, chat_slices = NULL WHERE id = "
      "?1",
      vod_id);
}

Result<bool> vod_chat_is_done(LibraryDb& db, int64_t vod_id) {
  // The comparison is NULL while the chat is pending, so a missing value counts as not done.
  WQ_TRY(const auto done, db.conn.query_int64("SELECT chat = 'done' FROM vods WHERE id = ?1", vod_id));
  return done.value_or(0) == 1;
}

Result<void> set_vod_started_at(LibraryDb& db, int64_t vod_id, const std::string& started_at) {
  return db.conn.run("UPDATE vods SET started_at = ?2 WHERE id = ?1", vod_id, started_at);
}

Result<std::vector<int64_t>> vods_wanting_chat(LibraryDb& db) {
  // The join leaves out any VOD without a row in vod_order.
  auto statement = db.conn.prepare(
      "SELECT id FROM vods JOIN vod_order o ON o.vod_id = vods.id WHERE chat IS NULL OR chat = 'failed' "
      "ORDER BY "
      "o.position, id DESC");
  if (!statement) return fail(std::move(statement.error()));
  return collect_rows(*statement, [](const RowReader& read) { return read.int64(0); });
}

}  // namespace wq
