#include "core/search/match_rowids.h"

#include <algorithm>

#include "core/base/utf8.h"
#include "core/store/row_reader.h"

namespace wq {

namespace {
// The longest prefix the index keeps its own entries for.
constexpr size_t LONGEST_INDEXED_PREFIX = 3;
}  // namespace

bool is_merged_prefix(std::string_view folded_word, bool prefix) {
  return prefix && character_count(folded_word) > LONGEST_INDEXED_PREFIX;
}

Result<std::optional<std::vector<std::string>>> words_beginning(LibraryDb& db, std::string_view word_list,
                                                                std::string_view prefix, size_t most) {
  if (word_list != "segment_words" && word_list != "chat_words")
    return fail(Error("Search failed.").context("unknown word list"));
  // The words in [prefix, prefix with its last byte raised): folded words
  // are UTF-8, whose byte order is the list's order.
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (end.empty()) return std::optional<std::vector<std::string>>();
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  auto statement = db.conn.prepare_cached("SELECT word FROM " + std::string(word_list) +
                                          " WHERE word >= ?1 AND word < ?2 LIMIT ?3");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(std::string(prefix), end, static_cast<int64_t>(most) + 1));
  WQ_TRY(std::vector<std::string> words,
         collect_rows(*statement, [](const RowReader& read) -> Result<std::string> { return read.text(0); }));
  if (words.size() > most) return std::optional<std::vector<std::string>>();
  return std::optional(std::move(words));
}

std::string any_word_expression(const std::vector<std::string>& words) {
  // Folded words hold only letters and digits, so the quotes cannot be broken.
  if (words.empty()) return "\"\"";
  std::string expression = "(";
  for (const std::string& word : words) expression += (expression.size() > 1 ? " OR \"" : "\"") + word + "\"";
  return expression + ")";
}

Result<IndexTerm> index_term(LibraryDb& db, std::string_view word_list, std::string_view folded_word,
                             bool prefix) {
  // Folded words hold only letters and digits, so the quotes cannot be broken.
  IndexTerm term{"\"" + std::string(folded_word) + "\"" + (prefix ? "*" : "")};
  if (!is_merged_prefix(folded_word, prefix)) return term;
  WQ_TRY(const auto words, words_beginning(db, word_list, folded_word));
  if (!words)
    term.merged = true;
  else if (words->empty())
    term.empty = true;
  else
    term.expression = any_word_expression(*words);
  return term;
}

namespace {
// The rows of one full-text index that match the expression within the
// rowid bounds, bound and ready to step.
Result<sql::Statement> matching_rows(LibraryDb& db, std::string_view fts_table, const std::string& expression,
                                     std::pair<int64_t, int64_t> bounds) {
  if (fts_table != "segments_fts" && fts_table != "chat_fts")
    return fail(Error("Search failed.").context("unknown full-text index"));
  const std::string table(fts_table);
  auto statement = db.conn.prepare_cached("SELECT rowid FROM " + table + " WHERE " + table +
                                          " MATCH ?1 AND rowid BETWEEN ?2 AND ?3");
  if (!statement) return fail(std::move(statement.error()));
  WQ_CHECK(statement->bind_all(expression, bounds.first, bounds.second));
  return std::move(*statement);
}
}  // namespace

Result<std::vector<int64_t>> match_rowids(LibraryDb& db, std::string_view fts_table,
                                          const std::string& expression, std::pair<int64_t, int64_t> bounds) {
  WQ_TRY(sql::Statement statement, matching_rows(db, fts_table, expression, bounds));
  // A full-text table's rowid is always an integer: read without a check of
  // its type, as a common word gives many.
  std::vector<int64_t> ids;
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    ids.push_back(statement.column_int64(0));
  }
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  return ids;
}

Result<MatchCursor> MatchCursor::open(LibraryDb& db, std::string_view fts_table,
                                      const std::string& expression, std::pair<int64_t, int64_t> bounds) {
  WQ_TRY(sql::Statement statement, matching_rows(db, fts_table, expression, bounds));
  return MatchCursor(std::move(statement));
}

MatchCursor MatchCursor::of(std::vector<int64_t> ids) {
  MatchCursor cursor;
  cursor.ids_ = std::move(ids);
  cursor.done_ = true;
  return cursor;
}

Result<bool> MatchCursor::read_one() {
  if (done_) return false;
  auto row = statement_.step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) {
    done_ = true;
    statement_.reset();
    return false;
  }
  const int64_t id = statement_.column_int64(0);
  if (!ids_.empty() && id <= ids_.back()) {
    // The index gives its rows in rowid order; should it not, every id is
    // read and sorted so that the answers stay those of the whole list.
    ids_.push_back(id);
    for (;;) {
      auto next = statement_.step();
      if (!next) return fail(std::move(next.error()));
      if (!*next) break;
      ids_.push_back(statement_.column_int64(0));
    }
    std::sort(ids_.begin(), ids_.end());
    done_ = true;
    statement_.reset();
    return true;
  }
  ids_.push_back(id);
  return true;
}

Result<bool> MatchCursor::look_up(int64_t id) {
  while (!done_ && (ids_.empty() || ids_.back() < id)) {
    WQ_CHECK(read_one());
  }
  // A walk asks in ascending order mostly: the search goes on from the
  // place of the last answer.
  if (next_ > 0 && ids_[next_ - 1] >= id) next_ = 0;
  if (next_ == 0 || ids_.size() - next_ > 8) {
    next_ = static_cast<size_t>(
        std::lower_bound(ids_.begin() + static_cast<std::ptrdiff_t>(next_), ids_.end(), id) - ids_.begin());
  } else {
    while (next_ < ids_.size() && ids_[next_] < id) ++next_;
  }
  return next_ < ids_.size() && ids_[next_] == id;
}

Result<void> MatchCursor::read_count(size_t count) {
  while (!done_ && ids_.size() < count) {
    WQ_CHECK(read_one());
  }
  return {};
}

Result<void> MatchCursor::read_all() {
  while (!done_) {
    WQ_CHECK(read_one());
  }
  return {};
}

bool dense_in_range(int64_t count, std::pair<int64_t, int64_t> range) {
  // At least one row in four matches.
  constexpr int64_t DENSE_SHARE = 4;
  return count * DENSE_SHARE >= range.second - range.first + 1;
}

std::pair<std::vector<int64_t>::const_iterator, std::vector<int64_t>::const_iterator> ids_within(
    const std::vector<int64_t>& ids, std::pair<int64_t, int64_t> range) {
  const auto first = std::lower_bound(ids.begin(), ids.end(), range.first);
  return {first, std::upper_bound(first, ids.end(), range.second)};
}

}  // namespace wq
