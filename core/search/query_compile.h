#pragma once
// A query tree flattened into alternatives: each a plain AND of folded phrases
// and filters. A search looks for every alternative and merges their hits; at
// most 64 of them exist so that many ORs cannot multiply the work without bound.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/search/query.h"

namespace wq {

// One phrase to look for: its fold_text words (never empty); with `prefix`,
// the last word also matches a longer word that begins with it.
struct PhrasePattern {
  std::vector<std::string> words;
  bool prefix = false;
  bool operator==(const PhrasePattern&) const = default;
};

// One way for a piece of transcript or chat to match.
struct QueryAlternative {
  std::optional<double> after;   // only occurrences at or after it count
  std::optional<double> before;  // only occurrences before it count
  std::vector<PhrasePattern> required;
  std::vector<PhrasePattern> excluded;
  std::vector<std::string> authors;      // from: names; empty = any author
  std::optional<SearchSources> sources;  // in: filters; none = not chosen
  bool operator==(const QueryAlternative&) const = default;
};

constexpr size_t MAX_ALTERNATIVES = 64;

// 1 to 64 alternatives, or the message that there would be more.
std::expected<std::vector<QueryAlternative>, QueryMessage> compile_query(const QueryNode& tree);

}  // namespace wq
