#include "core/search/chat_search.h"

#include <algorithm>
#include <tuple>

#include "core/chat/chat_rows.h"
#include "core/search/confirmation.h"
#include "core/search/match_rowids.h"
#include "core/search/query.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

constexpr size_t CHAT_HIT_LIMIT = 501;

// Columns 0 id, 2 time, 3 text, 4 author, 5 color.
Result<ChatRow> read_chat_row(const sql::Statement& statement, int64_t vod_id, int64_t position) {
  const RowReader read(statement);
  ChatRow row;
  WQ_TRY(row.id, read.int64(0));
  WQ_TRY(row.time, read.number(2));
  WQ_TRY(row.text, read.text(3));
  WQ_TRY(row.author, read.text(4));
  WQ_TRY(row.color, read.optional_text(5));
  row.vod_id = vod_id;
  row.position = position;
  return row;
}

std::vector<Word> white_space_words(std::string_view text, double time) {
  std::vector<Word> words;
  for (std::string& piece : split_at_white_space(text)) words.push_back({std::move(piece), time, time});
  return words;
}

// The hits of one chat search, and where in hit order they stop mattering.
struct ChatHits {
  std::vector<FoundHit> found;
  std::optional<HitBound> bound;
};

// Adds the message when it is a hit; false once the hits are enough, or when
// the message comes after the bound (messages come in hit order).
bool take_message(const ChatRow& message, const QueryAlternative& alternative, ChatHits& chat) {
  if (chat.bound && after_bound(*chat.bound, message.position, message.vod_id, message.time)) return false;
  std::vector<FoundHit>& hits = chat.found;
  if (auto hit = match_chat_message(message, alternative)) {
    hits.push_back(std::move(*hit));
    if (hits.size() >= CHAT_HIT_LIMIT) return false;
  }
  return true;
}

// The VOD's messages that the statement gives in time order; false once the
// hits are enough.
Result<bool> collect(sql::Statement& statement, const QueryAlternative& alternative, const ScopeEntry& entry,
                     ChatHits& hits) {
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return true;
    WQ_TRY(const ChatRow message, read_chat_row(statement, entry.vod_id, entry.position));
    if (!take_message(message, alternative, hits)) return false;
  }
}

// The full-text expression of the required phrases as the search reads them:
// a lone long prefix becomes the OR of the words it begins (see
// match_rowids.h); `merged` tells that some prefix is still read by merging.
struct ChatExpression {
  std::string text;
  bool merged = false;
  bool empty = false;  // a prefix that begins no word: nothing can match
};

Result<ChatExpression> chat_expression(LibraryDb& db, const std::vector<PhrasePattern>& required) {
  ChatExpression expression;
  for (const PhrasePattern& phrase : required) {
    if (!expression.text.empty()) expression.text += " AND ";
    if (phrase.words.size() == 1) {
      WQ_TRY(const IndexTerm term, index_term(db, "chat_words", phrase.words.front(), phrase.prefix));
      expression.text += term.expression;
      expression.merged = expression.merged || term.merged;
      expression.empty = expression.empty || term.empty;
    } else if (!is_merged_prefix(phrase.words.back(), phrase.prefix)) {
      expression.text += chat_match_expression({phrase});
    } else {
      // A last word that is a long prefix becomes the phrase with each word
      // it begins, read lazily like any phrase, unless it begins too many.
      WQ_TRY(const auto lasts, words_beginning(db, "chat_words", phrase.words.back()));
      if (!lasts) {
        expression.text += chat_match_expression({phrase});
        expression.merged = true;
        continue;
      }
      if (lasts->empty()) expression.empty = true;
      std::string any;
      for (const std::string& last : *lasts) {
        PhrasePattern whole{phrase.words, false};
        whole.words.back() = last;
        any += (any.empty() ? "(" : " OR ") + chat_match_expression({whole});
      }
      expression.text += any.empty() ? "\"\"" : any + ")";
    }
  }
  return expression;
}

// Calls `visit(entry, row-id range)` for each VOD in scope, in library order,
// that has chat, up to the bound; the walk stops when `visit` answers false.
template <typename Visit>
Result<void> walk_chat_vods(LibraryDb& db, std::optional<int64_t> vod_id,
                            const std::optional<HitBound>& bound, Visit&& visit) {
  WQ_TRY(const std::vector<ScopeEntry> scope, list_scope_vods(db, vod_id, {}));
  for (const ScopeEntry& entry : scope) {
    if (bound && vod_after_bound(*bound, entry.position, entry.vod_id)) break;
    WQ_TRY(const auto range, vod_rowid_range(db, "chat", entry.vod_id));
    if (range.first > range.second) continue;
    WQ_TRY(const bool more, visit(entry, range));
    if (!more) break;
  }
  return {};
}

// Takes the VOD's messages among the sorted ids [first, last), looked up by
// id, in time order; false once the hits are enough.
Result<bool> take_messages_by_id(LibraryDb& db, const QueryAlternative& alternative, const ScopeEntry& entry,
                                 std::vector<int64_t>::const_iterator first,
                                 std::vector<int64_t>::const_iterator last, double low, double high,
                                 ChatHits& hits) {
  auto statement = db.conn.prepare_cached(
      "SELECT id, vod_id, time, text, author, color FROM chat WHERE id = ?1 AND vod_id = ?2");
  if (!statement) return fail(std::move(statement.error()));
  std::vector<ChatRow> messages;
  for (auto id = first; id != last; ++id) {
    statement->reset();
    WQ_CHECK(statement->bind_all(*id, entry.vod_id));
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) continue;
    WQ_TRY(ChatRow message, read_chat_row(*statement, entry.vod_id, entry.position));
    if (message.time >= low && message.time < high) messages.push_back(std::move(message));
  }
  std::sort(messages.begin(), messages.end(), [](const ChatRow& a, const ChatRow& b) {
    return std::pair(a.time, a.id) < std::pair(b.time, b.id);
  });
  for (const ChatRow& message : messages)
    if (!take_message(message, alternative, hits)) return false;
  return true;
}

// Steps through the VOD's messages in [low, high) in time order as
// `in_order` reads them (each row's id first) and hands each row whose id is
// among the sorted `ids` to `take`; false once `take` answers false.
template <typename Take>
Result<bool> take_matches_in_time_order(sql::Statement& in_order, const ScopeEntry& entry, double low,
                                        double high, const std::vector<int64_t>& ids, Take&& take) {
  in_order.reset();
  WQ_CHECK(in_order.bind_all(entry.vod_id, low, high));
  for (;;) {
    auto row = in_order.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return true;
    const int64_t id = in_order.column_int64(0);
    if (!std::binary_search(ids.begin(), ids.end(), id)) continue;
    WQ_TRY(const bool more, take(id));
    if (!more) return false;
  }
}

// Takes the VOD's messages among the sorted ids, in time order, found along
// the VOD's time index, which gives ids without reading the messages: each
// matching one is then looked up by id. The walk stops at the hits' end
// without looking up the matches after it; false once the hits are enough.
Result<bool> take_messages_in_time_order(LibraryDb& db, const QueryAlternative& alternative,
                                         const ScopeEntry& entry, const std::vector<int64_t>& ids, double low,
                                         double high, ChatHits& hits) {
  auto in_order = db.conn.prepare_cached(
      "SELECT id FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < ?3 ORDER BY time, id");
  if (!in_order) return fail(std::move(in_order.error()));
  auto by_id = db.conn.prepare_cached(
      "SELECT id, vod_id, time, text, author, color FROM chat WHERE id = ?1 AND vod_id = ?2");
  if (!by_id) return fail(std::move(by_id.error()));
  return take_matches_in_time_order(*in_order, entry, low, high, ids, [&](int64_t id) -> Result<bool> {
    by_id->reset();
    WQ_CHECK(by_id->bind_all(id, entry.vod_id));
    auto found = by_id->step();
    if (!found) return fail(std::move(found.error()));
    if (!*found) return true;
    WQ_TRY(const ChatRow message, read_chat_row(*by_id, entry.vod_id, entry.position));
    return take_message(message, alternative, hits);
  });
}

// Whether the VOD's matching messages are best taken along its time index
// (take_messages_in_time_order) than all looked up by id: where the walk
// likely ends in the VOD, at the bound or because its matches may be all the
// hits still wanted, so the matches after the end are not read. The index
// costs about a sixteenth of a look-up per message, so the VOD's matches
// must be at least that share of its messages.
bool walk_in_time_order(const ChatHits& hits, const ScopeEntry& entry, size_t matches,
                        std::pair<int64_t, int64_t> range) {
  constexpr int64_t SHARE = 16;
  if (static_cast<int64_t>(matches) * SHARE < range.second - range.first + 1) return false;
  const bool bound_here =
      hits.bound && hits.bound->position == entry.position && hits.bound->vod_id == entry.vod_id;
  return bound_here || matches + hits.found.size() >= CHAT_HIT_LIMIT;
}

// The walk of search_chat_by_vod over a list of matching ids read once: each
// VOD's messages are looked up by id and sorted alone.
Result<void> search_chat_in_ids(LibraryDb& db, const QueryAlternative& alternative,
                                const std::vector<int64_t>& ids, std::optional<int64_t> vod_id, double low,
                                double high, ChatHits& hits) {
  WQ_CHECK(walk_chat_vods(db, vod_id, hits.bound,
                          [&](const ScopeEntry& entry, std::pair<int64_t, int64_t> range) -> Result<bool> {
                            const auto [first, last] = ids_within(ids, range);
                            return take_messages_by_id(db, alternative, entry, first, last, low, high, hits);
                          }));
  return {};
}

// With authors, their messages are few whatever the word: they are read
// through the author index in hit order and each is checked against the
// full-text index by its row id (or against the merged list of a long
// prefix), so a common word costs nothing beyond the authors' messages.
Result<void> search_chat_by_author(LibraryDb& db, const QueryAlternative& alternative,
                                   const std::optional<ChatExpression>& expression,
                                   std::optional<int64_t> vod_id, double low, double high, ChatHits& hits) {
  const bool matched = expression.has_value();
  const bool merged = matched && expression->merged;
  std::string sql =
      "SELECT c.id, c.vod_id, c.time, c.text, c.author, c.color, v.position FROM chat c\n"
      "             JOIN vod_order v ON v.vod_id = c.vod_id\n"
      "             WHERE c.author COLLATE NOCASE IN (" +
      sql_placeholders(5, alternative.authors.size()) +
      ") AND (?1 IS NULL OR c.vod_id = ?1) AND c.time >= ?2 AND c.time < ?3";
  if (matched && !merged)
    sql += " AND EXISTS (SELECT 1 FROM chat_fts WHERE chat_fts MATCH ?4 AND chat_fts.rowid = c.id)";
  sql += " ORDER BY v.position, v.vod_id DESC, c.time, c.id";
  auto statement = db.conn.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  std::vector<int64_t> ids;
  if (merged) {
    WQ_TRY(const auto range, vod_rowid_range(db, "chat", vod_id));
    WQ_TRY(ids, match_rowids(db, "chat_fts", expression->text, range));
  }
  WQ_CHECK(statement->bind_all(vod_id, low, high));
  if (matched && !merged) WQ_CHECK(statement->bind(4, expression->text));
  for (size_t i = 0; i < alternative.authors.size(); ++i)
    WQ_CHECK(statement->bind(5 + static_cast<int>(i), alternative.authors[i]));
  const RowReader read(*statement);
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
    WQ_TRY(const int64_t message_vod, read.int64(1));
    WQ_TRY(const int64_t position, read.int64(6));
    WQ_TRY(const ChatRow message, read_chat_row(*statement, message_vod, position));
    if (merged && !std::binary_search(ids.begin(), ids.end(), message.id)) continue;
    if (!take_message(message, alternative, hits)) return {};
  }
}

// Matches up to this many are looked up by id and sorted in library order;
// more are walked VOD by VOD. Twice the hits a search keeps: reading the
// first matches of a common phrase to count them costs about as much as the
// walk that follows.
constexpr int64_t FEW_MATCHES = 2 * static_cast<int64_t>(CHAT_HIT_LIMIT);

// The ids of the messages the expression matches, ascending; when there are
// more than FEW_MATCHES, only the first FEW_MATCHES + 1.
Result<std::vector<int64_t>> few_matches(LibraryDb& db, const std::string& expression,
                                         std::optional<int64_t> vod_id) {
  WQ_TRY(const auto range, vod_rowid_range(db, "chat", vod_id));
  auto statement = db.conn.prepare_cached(
      "SELECT rowid FROM chat_fts WHERE chat_fts MATCH ?1 AND rowid BETWEEN ?2 AND ?3 LIMIT ?4");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(expression, range.first, range.second, FEW_MATCHES + 1));
  WQ_TRY(std::vector<int64_t> ids,
         collect_rows(*statement, [](const RowReader& read) -> Result<int64_t> { return read.int64(0); }));
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return ids;
}

// Few matching ids: each message is looked up with its VOD's place in the
// library, and they are sorted in library order.
Result<void> search_few_matches(LibraryDb& db, const QueryAlternative& alternative,
                                const std::vector<int64_t>& ids, std::optional<int64_t> vod_id, double low,
                                double high, ChatHits& hits) {
  auto statement = db.conn.prepare_cached(
      "SELECT c.id, c.vod_id, c.time, c.text, c.author, c.color, v.position FROM chat c\n"
      "             JOIN vod_order v ON v.vod_id = c.vod_id WHERE c.id = ?1 AND (?2 IS NULL OR c.vod_id = "
      "?2)");
  if (!statement) return fail(std::move(statement.error()));
  const RowReader read(*statement);
  std::vector<ChatRow> messages;
  for (const int64_t id : ids) {
    statement->reset();
    WQ_CHECK(statement->bind_all(id, vod_id));
    auto row = statement->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) continue;
    WQ_TRY(const int64_t message_vod, read.int64(1));
    WQ_TRY(const int64_t position, read.int64(6));
    WQ_TRY(ChatRow message, read_chat_row(*statement, message_vod, position));
    if (message.time >= low && message.time < high) messages.push_back(std::move(message));
  }
  // Library order: position, then the later VOD first, then time.
  std::sort(messages.begin(), messages.end(), [](const ChatRow& a, const ChatRow& b) {
    return std::tuple(a.position, -a.vod_id, a.time, a.id) < std::tuple(b.position, -b.vod_id, b.time, b.id);
  });
  for (const ChatRow& message : messages)
    if (!take_message(message, alternative, hits)) break;
  return {};
}

// A common word: sorting all its messages in library order would read every
// one, so the scope is walked VOD by VOD in library order instead, each VOD's
// matching ids read from its own part of the index and its messages looked up
// by id. Same rows, same order.
Result<void> search_chat_by_vod(LibraryDb& db, const QueryAlternative& alternative,
                                const std::string& expression, std::optional<int64_t> vod_id, double low,
                                double high, ChatHits& hits) {
  // A VOD where the word is in a good share of the messages has them read in
  // time order, the matching ones taken, until the hits are enough.
  auto in_order = db.conn.prepare_cached(
      "SELECT id, vod_id, time, text, author, color FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < "
      "?3\n"
      "             ORDER BY time, id");
  if (!in_order) return fail(std::move(in_order.error()));
  WQ_CHECK(walk_chat_vods(
      db, vod_id, hits.bound,
      [&](const ScopeEntry& entry, std::pair<int64_t, int64_t> range) -> Result<bool> {
        WQ_TRY(const std::vector<int64_t> ids, match_rowids(db, "chat_fts", expression, range));
        if (!dense_in_range(static_cast<int64_t>(ids.size()), range)) {
          if (walk_in_time_order(hits, entry, ids.size(), range))
            return take_messages_in_time_order(db, alternative, entry, ids, low, high, hits);
          return take_messages_by_id(db, alternative, entry, ids.begin(), ids.end(), low, high, hits);
        }
        return take_matches_in_time_order(*in_order, entry, low, high, ids, [&](int64_t) -> Result<bool> {
          WQ_TRY(const ChatRow message, read_chat_row(*in_order, entry.vod_id, entry.position));
          return take_message(message, alternative, hits);
        });
      }));
  return {};
}

}  // namespace

std::string chat_match_expression(const std::vector<PhrasePattern>& required) {
  std::string expression;
  for (const PhrasePattern& phrase : required) {
    if (!expression.empty()) expression += " AND ";
    // Folded words hold only letters and digits, so the quotes cannot be broken.
    expression += '"';
    for (size_t i = 0; i < phrase.words.size(); ++i) expression += (i ? " " : "") + phrase.words[i];
    expression += '"';
    if (phrase.prefix) expression += '*';
  }
  return expression;
}

std::optional<FoundHit> match_chat_message(const ChatRow& row, const QueryAlternative& alternative) {
  std::vector<Word> words = white_space_words(row.text, row.time);
  const FoldedTexts folded = fold_texts(words);
  FoundHit hit;
  for (const PhrasePattern& phrase : alternative.required) {
    const auto runs = phrase_windows_folded(folded, phrase.words, phrase.prefix);
    if (runs.empty()) return std::nullopt;
    for (const auto& [first, last] : runs)
      for (size_t i = first; i <= last; ++i) hit.marked.emplace(0, i);
  }
  for (const PhrasePattern& phrase : alternative.excluded)
    if (!phrase_windows_folded(folded, phrase.words, false).empty()) return std::nullopt;
  hit.lines.push_back({row.id, std::move(words)});
  hit.author = row.author;
  hit.color = row.color;
  hit.position = row.position;
  hit.vod_id = row.vod_id;
  hit.start = hit.end = row.time;
  hit.source = HitSource::chat;
  return hit;
}

namespace {

// The search of one alternative, into `hits`.
Result<void> search_chat_into(LibraryDb& db, const QueryAlternative& alternative,
                              std::optional<int64_t> vod_id, ChatHits& hits) {
  const double low = alternative.after.value_or(LOWEST_TIME);
  const double high = alternative.before.value_or(HIGHEST_TIME);

  if (alternative.required.empty() && alternative.authors.empty()) {
    auto statement = db.conn.prepare(
        "SELECT id, vod_id, time, text, author, color FROM chat WHERE vod_id = ?1 AND time >= ?2 AND time < "
        "?3\n"
        "             ORDER BY time, id");
    if (!statement) return fail(std::move(statement.error()));
    WQ_TRY(const std::vector<ScopeEntry> scope, list_scope_vods(db, vod_id, {}));
    for (const ScopeEntry& entry : scope) {
      if (hits.bound && vod_after_bound(*hits.bound, entry.position, entry.vod_id)) break;
      statement->reset();
      WQ_CHECK(statement->bind_all(entry.vod_id, low, high));
      WQ_TRY(const bool more, collect(*statement, alternative, entry, hits));
      if (!more) break;
    }
    return {};
  }

  const bool matched = !alternative.required.empty();
  std::optional<ChatExpression> expression;
  if (matched) {
    WQ_TRY(expression, chat_expression(db, alternative.required));
    if (expression->empty) return {};
  }
  if (!alternative.authors.empty())
    return search_chat_by_author(db, alternative, expression, vod_id, low, high, hits);
  if (expression->merged) {
    // A long prefix of many words is read once (see match_rowids.h).
    WQ_TRY(const auto range, vod_rowid_range(db, "chat", vod_id));
    WQ_TRY(const std::vector<int64_t> ids, match_rowids(db, "chat_fts", expression->text, range));
    if (static_cast<int64_t>(ids.size()) > FEW_MATCHES)
      return search_chat_in_ids(db, alternative, ids, vod_id, low, high, hits);
    return search_few_matches(db, alternative, ids, vod_id, low, high, hits);
  }
  // With a bound, the walk in library order stops there, without first
  // reading the matches of the whole scope to count them.
  if (hits.bound) return search_chat_by_vod(db, alternative, expression->text, vod_id, low, high, hits);
  // The index is read once: few matches are looked up by id.
  WQ_TRY(const std::vector<int64_t> ids, few_matches(db, expression->text, vod_id));
  if (static_cast<int64_t>(ids.size()) > FEW_MATCHES)
    return search_chat_by_vod(db, alternative, expression->text, vod_id, low, high, hits);
  return search_few_matches(db, alternative, ids, vod_id, low, high, hits);
}

}  // namespace

Result<std::vector<FoundHit>> search_chat(LibraryDb& db, const QueryAlternative& alternative,
                                          std::optional<int64_t> vod_id, std::optional<HitBound> bound) {
  ChatHits hits{{}, bound};
  WQ_CHECK(search_chat_into(db, alternative, vod_id, hits));
  return std::move(hits.found);
}

}  // namespace wq
