#include "core/transcripts/replace_segments.h"

#include "core/store/row_reader.h"
#include "core/store/segment_edges.h"
#include "core/transcripts/words_json.h"

namespace wq {

Result<uint64_t> replace_segments(LibraryDb& db, int64_t vod_id, int64_t stretch_id, double start,
                                  std::optional<double> end, const std::vector<NewSegment>& lines,
                                  double reached) {
  // Always a transaction of its own: a batch is one commit, and a caller's
  // open transaction makes the BEGIN fail rather than silently join it.
  WQ_TRY(auto transaction, sql::Transaction::begin(db.conn, sql::TransactionKind::immediate));
  WQ_CHECK(
      db.conn.run("DELETE FROM segments WHERE vod_id = ?1 AND start >= ?2 AND (?3 IS NULL OR start < ?3)",
                  vod_id, start, end));
  const auto removed = static_cast<uint64_t>(db.conn.changes());
  WQ_TRY(auto insert,
         db.conn.prepare_cached(
             "INSERT INTO segments (vod_id, start, end, text, words, speaker) VALUES (?1, ?2, ?3, "
             "?4, ?5, ?6)"));
  for (const NewSegment& line : lines) {
    insert.reset();
    WQ_CHECK(insert.bind_all(vod_id, line.start, line.end, line.text, words_to_json(line.words), nullptr));
    WQ_CHECK(insert.run());
  }
  WQ_CHECK(refresh_segment_edges(db.conn));
  WQ_CHECK(db.conn.run("UPDATE stretches SET reached = ?2 WHERE id = ?1", stretch_id, reached));
  WQ_CHECK(transaction.commit());
  return removed;
}

}  // namespace wq
