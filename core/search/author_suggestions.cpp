/*
 * Runs two queries over the same half-open name range, low up to high, and merges their rows into
 * one vector. Channels go in first with a count of zero; the chat query, busiest author first,
 * then either fills in the count of a name already present or appends a new entry while there is
 * room. The order matters, because the second loop looks up what the first one stored. The JSON
 * function turns the finished list into an array.
 */
#include "core/search/author_suggestions.h"

#include <algorithm>

#include "core/search/query.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// Folds only A to Z, as SQLite's NOCASE does, so merging here agrees with the queries; bytes
// outside ASCII must be identical.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

Result<std::vector<AuthorSuggestion>> author_suggestions(LibraryDb& db, std::string_view prefix,
                                                         std::optional<int64_t> vod_id) {
  // A prefix of only white space leaves this empty, and the range then starts before every name.
  const std::string low = trim_query_white_space(prefix);
  const std::string high = low + "\xF4\x8F\xBF\xBF";  // U+10FFFF sorts after every name beginning with `low`
  std::vector<AuthorSuggestion> suggestions;

  // The inner join drops VODs without a vod_order row; a NULL ?3 lifts the VOD filter.
  auto channels = db.conn.prepare_cached(
      "SELECT DISTINCT channel FROM vods JOIN vod_order o ON o.vod_id = vods.id\n"
      "             WHERE channel COLLATE NOCASE >= ?1 AND channel COLLATE NOCASE < ?2 AND (?3 IS NULL OR "
      "vods.id = "
      "?3)\n"
      "             ORDER BY channel COLLATE NOCASE LIMIT ?4");
  if (!channels) return fail(std::move(channels.error()));
  WQ_CHECK(channels->bind_all(low, high, vod_id, MAX_AUTHOR_SUGGESTIONS));
  const RowReader channel_reader(*channels);
  for (;;) {
    auto row = channels->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    WQ_TRY(std::string name, channel_reader.text(0));
    // Spellings that differ only in letter case become one entry, the first one read.
    if (std::none_of(suggestions.begin(), suggestions.end(),
                     [&](const AuthorSuggestion& s) { return same_name(s.name, name); }))
      suggestions.push_back({std::move(name), true, 0});
  }

  auto authors = db.conn.prepare_cached(
      "SELECT author, count(*) AS n FROM chat\n"
      "             WHERE author COLLATE NOCASE >= ?1 AND author COLLATE NOCASE < ?2 AND (?3 IS NULL OR "
      "vod_id = ?3)\n"
      "             GROUP BY author COLLATE NOCASE ORDER BY n DESC, author COLLATE NOCASE LIMIT ?4");
  if (!authors) return fail(std::move(authors.error()));
  WQ_CHECK(authors->bind_all(low, high, vod_id, MAX_AUTHOR_SUGGESTIONS));
  const RowReader author_reader(*authors);
  for (;;) {
    auto row = authors->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    WQ_TRY(std::string name, author_reader.text(0));
    WQ_TRY(const int64_t count, author_reader.int64(1));
    const auto known = std::find_if(suggestions.begin(), suggestions.end(),
                                    [&](const AuthorSuggestion& s) { return same_name(s.name, name); });
    // A full list doesn't end the loop, since a later row may still carry the count of a listed
    // channel.
    if (known != suggestions.end())
      known->messages = count;
    else if (static_cast<int64_t>(suggestions.size()) < MAX_AUTHOR_SUGGESTIONS)
      suggestions.push_back({std::move(name), false, count});
  }
  return suggestions;
}

nlohmann::ordered_json author_suggestions_json(const std::vector<AuthorSuggestion>& suggestions) {
  // Made an array explicitly, so that no suggestions give [] rather than null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const AuthorSuggestion& suggestion : suggestions) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["name"] = suggestion.name;
    json["streamer"] = suggestion.streamer;
    json["messages"] = suggestion.messages;
    list.push_back(std::move(json));
  }
  return list;
}

}  // namespace wq
