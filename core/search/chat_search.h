#pragma once
// The chat half of a search: the chat messages in scope that satisfy one
// alternative, each confirmed word by word. Candidates come from the chat
// full-text index (with required phrases) or the chat table, already in hit
// order, so a row limit keeps the first hits.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/error.h"
#include "core/search/hit_records.h"
#include "core/search/query_compile.h"
#include "core/store/library_db.h"

namespace wq {

// At most 501 hits in hit order (one more than an answer holds, so the caller
// can tell that more exist); none after `bound`, when given, in hit order.
Result<std::vector<FoundHit>> search_chat(LibraryDb& db, const QueryAlternative& alternative,
                                          std::optional<int64_t> vod_id,
                                          std::optional<HitBound> bound = std::nullopt);

struct ChatRow {
  int64_t id = 0;
  int64_t vod_id = 0;
  double time = 0;
  std::string text;
  std::string author;
  std::optional<std::string> color;
  int64_t position = 0;
};

// The message as a hit when it holds every required phrase and no excluded one.
std::optional<FoundHit> match_chat_message(const ChatRow& row, const QueryAlternative& alternative);

// The FTS5 expression of the required phrases: each quoted, * after a prefix
// phrase, joined by AND.
std::string chat_match_expression(const std::vector<PhrasePattern>& required);

}  // namespace wq
