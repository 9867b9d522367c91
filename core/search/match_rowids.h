#pragma once
// Reading the rows of a full-text index that a term matches, as a sorted list.
//
// The index keeps extra entries for the first two and three letters of every
// word, so a typed prefix of up to three letters is read like a word: lazily,
// and from any row id on. A longer prefix has no such entries: SQLite answers
// it by merging the row lists of every word it begins over the whole index,
// each time a statement starts, whatever row-id range the statement asks for.
// A search asks the index's word list (kept beside it by triggers) for the words such a prefix begins and
// reads them as one OR of words, lazily like any word; only when the prefix
// begins too many words does it read the merged list once, here, and take
// each VOD's rows from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

// Whether the index answers this term only by merging whole row lists.
bool is_merged_prefix(std::string_view folded_word, bool prefix);

// The words of the index's word list ("segment_words" or "chat_words") that
// begin with the folded prefix, when there are at most `most`; none when more.
Result<std::optional<std::vector<std::string>>> words_beginning(LibraryDb& db, std::string_view word_list,
                                                                std::string_view prefix, size_t most = 64);

// The full-text expression that matches any of the words.
std::string any_word_expression(const std::vector<std::string>& words);

// How a search reads one folded word (or prefix) from the index.
struct IndexTerm {
  std::string expression;  // the full-text expression
  bool merged = false;     // a long prefix of too many words: read its rows once (match_rowids)
  bool empty = false;      // a long prefix that begins no word of the index
};
Result<IndexTerm> index_term(LibraryDb& db, std::string_view word_list, std::string_view folded_word,
                             bool prefix);

// The row ids of `fts_table` ("segments_fts" or "chat_fts") that `expression`
// matches within [bounds.first, bounds.second], ascending.
Result<std::vector<int64_t>> match_rowids(LibraryDb& db, std::string_view fts_table,
                                          const std::string& expression, std::pair<int64_t, int64_t> bounds);

// The row ids of `fts_table` that an expression matches within a range,
// ascending, read from the index only as far as they are asked for: a walk
// that stops early in a VOD reads no more of a common word's rows than it
// passed. Asking about an id reads up to it, so ids may be asked about in
// any order.
class MatchCursor {
 public:
  static Result<MatchCursor> open(LibraryDb& db, std::string_view fts_table, const std::string& expression,
                                  std::pair<int64_t, int64_t> bounds);
  // A cursor over ids read before, ascending.
  static MatchCursor of(std::vector<int64_t> ids);

  // Whether the expression matches the row.
  Result<bool> contains(int64_t id) {
    // A walk asks in ascending order mostly, and most ids it asks about lie
    // below the next match it holds.
    if (next_ < ids_.size() && ids_[next_] > id && (next_ == 0 || ids_[next_ - 1] < id)) return false;
    return look_up(id);
  }
  // Reads until `count` ids are held or none is left.
  Result<void> read_count(size_t count);
  Result<void> read_all();
  // Whether every matching id is held.
  bool done() const { return done_; }
  // The ids read so far.
  const std::vector<int64_t>& ids() const { return ids_; }

 private:
  MatchCursor() = default;
  explicit MatchCursor(sql::Statement statement) : statement_(std::move(statement)) {}
  // Reads one more id; false when none is left.
  Result<bool> read_one();
  Result<bool> look_up(int64_t id);

  sql::Statement statement_;
  std::vector<int64_t> ids_;
  bool done_ = false;
  size_t next_ = 0;  // where the last asked id would stand in ids_
};

// Whether `count` matching ids make up a good share of the rows whose ids
// lie in `range` (a VOD's row-id range, which bounds its rows from above):
// then reading the VOD's rows in order and taking the matching ones stops
// sooner than looking each match up and sorting them all.
bool dense_in_range(int64_t count, std::pair<int64_t, int64_t> range);

// The part of a sorted id list within [range.first, range.second].
std::pair<std::vector<int64_t>::const_iterator, std::vector<int64_t>::const_iterator> ids_within(
    const std::vector<int64_t>& ids, std::pair<int64_t, int64_t> range);

}  // namespace wq
