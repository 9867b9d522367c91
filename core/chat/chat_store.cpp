/*
 * Keeps one VOD's chat rows and its download progress in step in the library database. A download
 * asks read_chat_progress where it stood, then hands over each fetched slice with the updated list
 * to save_chat_slice, which writes both in one transaction. Progress is JSON text in the vods row,
 * and what the writers here produce is what the reader checks before trusting a resume. Saving and
 * deleting first ask, under the same lock as the write, whether the VOD's chat is already
 * complete, and stop as canceled if so.
 */
#include "core/chat/chat_store.h"

#include <cmath>
#include <limits>
#include <thread>

#include "core/base/json_text.h"
#include "core/chat/chat_rows.h"
#include "core/store/chat_time_blocks.h"
#include "core/store/row_reader.h"
#include "core/vods/vod_rows.h"

namespace wq {

std::string chat_slices_json(const std::vector<double>& slices) {
  std::string out = "[";
  for (size_t i = 0; i < slices.size(); ++i) {
    if (i) out += ',';
    // JSON has no NaN or infinity, so {1.5, NaN} becomes [1.5,null]. In a slice list such a null
    // makes read_chat_progress drop the whole list; in a geometry it stands for an absent value.
    if (std::isfinite(slices[i]))
      append_json_double(out, slices[i]);
    else
      out += "null";
  }
  out += ']';
  return out;
}

std::string chat_progress_json(const std::vector<double>& slices,
                               const std::optional<SliceGeometry>& geometry) {
  if (!geometry) return chat_slices_json(slices);
  // NaN only carries "absent" through chat_slices_json, which turns it into null: origin 12.5, no
  // length and end 60.5 give [12.5,null,60.5].
  const double none = std::numeric_limits<double>::quiet_NaN();
  return "{\"geometry\":" +
         chat_slices_json({geometry->origin, geometry->length.value_or(none), geometry->end.value_or(none)}) +
         ",\"slices\":" + chat_slices_json(slices) + "}";
}

namespace {

std::optional<double> optional_number(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

// The geometry a stored list was written with; none for a bare list or one
// that doesn't read.
std::optional<SliceGeometry> stored_geometry(const nlohmann::json& stored) {
  const nlohmann::json* geometry = json_at(stored, "/geometry");
  // The origin must be a number, while a null length or end is valid and reads back as none.
  if (!geometry || !geometry->is_array() || geometry->size() != 3 || !(*geometry)[0].is_number())
    return std::nullopt;
  return SliceGeometry{(*geometry)[0].get<double>(), optional_number((*geometry)[1]),
                       optional_number((*geometry)[2])};
}

}  // namespace

// The lock covers only the row read; parsing works on the copied text after it is released.
Result<std::optional<std::vector<double>>> read_chat_progress(ChatStore& store) {
  std::optional<std::string> slices_text;
  {
    std::lock_guard guard(store.library.lock);
    auto statement =
        store.library.db.conn.prepare_cached("SELECT chat_slices, chat_resume FROM vods WHERE id = ?1");
    if (!statement) return fail(std::move(statement.error()));
    WQ_CHECK(statement->bind_all(store.vod_id));
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    // Column 1 is chat_resume: when it is set, the slice list is not used even if one is stored.
    if (!*row || !statement->column_is_null(1)) return std::optional<std::vector<double>>();
    WQ_TRY(slices_text, RowReader(*statement).optional_text(0));
  }
  if (!slices_text) return std::optional<std::vector<double>>();
  // A list that isn't all finite numbers can't be resumed from: the
  // download starts afresh, as without a list.
  const nlohmann::json stored = nlohmann::json::parse(*slices_text, nullptr, false);
  // The comparison is exact, field by field, and a stored text without a readable geometry differs
  // from any geometry the store has.
  if (store.geometry && stored_geometry(stored) != store.geometry)
    return std::optional<std::vector<double>>();
  // Without a geometry the root itself must be the list, so an object saved with one fails the
  // array test below and counts as no progress.
  const nlohmann::json* list = store.geometry ? json_at(stored, "/slices") : &stored;
  if (!list || !list->is_array()) return std::optional<std::vector<double>>();
  std::vector<double> slices;
  for (const nlohmann::json& value : *list) {
    if (!value.is_number() || !std::isfinite(value.get<double>()))
      return std::optional<std::vector<double>>();
    slices.push_back(value.get<double>());
  }
  // A stored empty array comes back as an empty list, which is distinct from none.
  return std::optional<std::vector<double>>(std::move(slices));
}

namespace {

// A download whose VOD got its whole chat elsewhere meanwhile (an import of
// a chat file) leaves it be: what it would write or delete now would mix
// into that chat. Asked under the lock of the write that follows.
Result<void> check_chat_still_wanted(ChatStore& store) {
  WQ_TRY(const bool done, vod_chat_is_done(store.library.db, store.vod_id));
  if (done) return fail(Error::canceled());
  return {};
}

}  // namespace

Result<void> delete_vod_chat(ChatStore& store) {
  while (true) {
    int64_t deleted = 0;
    {
      std::lock_guard guard(store.library.lock);
      // Asked again for each batch, because the chat may have been completed while the lock was
      // free.
      WQ_CHECK(check_chat_still_wanted(store));
      WQ_TRY(deleted, delete_vod_rows_batch(store.library.db, "chat", store.vod_id, 1000));
    }
    if (deleted == 0) break;
    // Let other users of the connection in between batches.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  store.offsets.clear();
  // The lock was free after the last batch, so the check is repeated and the DELETE below removes
  // rows that arrived since then.
  std::lock_guard guard(store.library.lock);
  WQ_CHECK(check_chat_still_wanted(store));
  LibraryDb& db = store.library.db;
  WQ_CHECK(db.conn.run("DELETE FROM chat WHERE vod_id = ?1", store.vod_id));
  WQ_CHECK(refresh_chat_time_blocks(db.conn));
  WQ_CHECK(db.conn.run("UPDATE vods SET chat_resume = NULL, chat_slices = NULL WHERE id = ?1", store.vod_id));
  return fts_optimize(db, "chat_fts");
}

// The end is exclusive: with start 60 and end 120, a message at 120 stays, so adjoining ranges
// don't overlap.
Result<void> delete_chat_range(ChatStore& store, double start, double end) {
  std::lock_guard guard(store.library.lock);
  WQ_CHECK(check_chat_still_wanted(store));
  WQ_CHECK(store.library.db.conn.run("DELETE FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3",
                                     store.vod_id, start, end));
  return refresh_chat_time_blocks(store.library.db.conn);
}

Result<void> save_chat_slice(ChatStore& store, const std::vector<ChatMessage>& messages,
                             const std::vector<double>& slices) {
  {
    std::lock_guard guard(store.library.lock);
    LibraryDb& db = store.library.db;
    // Immediate: the chat job's connection may meet other writers, and a
    // deferred transaction that reads first could not upgrade to write then.
    auto transaction = sql::Transaction::begin(db.conn, sql::TransactionKind::immediate);
    if (!transaction) return fail(std::move(transaction.error()));
    // Any early return from here on leaves before the commit, so neither the messages nor the new
    // list is kept.
    WQ_CHECK(check_chat_still_wanted(store));
    WQ_CHECK(insert_chat_messages(db, store.vod_id, messages));
    WQ_CHECK(db.conn.run("UPDATE vods SET chat_slices = ?2 WHERE id = ?1", store.vod_id,
                         chat_progress_json(slices, store.geometry)));
    WQ_CHECK(transaction->commit());
  }
  // Runs only after the commit, so a failed save adds no offsets. A message sent at 1000.5 with
  // time 40.5 adds 960.
  for (const ChatMessage& message : messages) {
    if (!message.sent_at) continue;
    const double offset = *message.sent_at - message.time;
    if (std::isfinite(offset)) store.offsets.push_back(offset);
  }
  // Called with the library lock already released, so a slow callback doesn't hold up other users
  // of the connection.
  if (store.on_saved) store.on_saved();
  return {};
}

Result<std::vector<std::pair<int64_t, ChatMessage>>> list_chat_by_kind(ChatStore& store, ChatKind kind) {
  std::lock_guard guard(store.library.lock);
  auto statement = store.library.db.conn.prepare_cached(
      "SELECT id, time, author, text, amount, event_time FROM chat WHERE vod_id = ?1 AND kind = ?2 ORDER BY "
      "time, id");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(store.vod_id, chat_kind_name(kind)));
  return collect_rows(*statement, [&](const RowReader& read) -> Result<std::pair<int64_t, ChatMessage>> {
    WQ_TRY(const int64_t id, read.int64(0));
    ChatMessage message;
    WQ_TRY(message.time, read.number(1));
    WQ_TRY(message.author, read.text(2));
    WQ_TRY(std::string text, read.text(3));
    // The stored text comes back as a single text part, and the kind is taken from the argument
    // because the query already filters on it.
    message.parts.push_back(ChatPart::text_part(std::move(text)));
    message.kind = kind;
    WQ_TRY(message.amount, read.optional_number(4));
    WQ_TRY(message.event_time, read.optional_number(5));
    return std::pair(id, std::move(message));
  });
}

// The ids travel as one JSON array parameter, so the SQL stays the same for any count; an empty
// list becomes [] and changes nothing. Rows are matched by id alone, without the store's VOD, so
// pass ids that list_chat_by_kind returned. Only the kind changes; amount and event_time keep
// their values.
Result<void> demote_chat_events(ChatStore& store, const std::vector<int64_t>& ids) {
  std::string list = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(ids[i]);
  }
  list += ']';
  std::lock_guard guard(store.library.lock);
  return store.library.db.conn.run(
      "UPDATE chat SET kind = 'message' WHERE id IN (SELECT value FROM json_each(?1))", list);
}

}  // namespace wq
