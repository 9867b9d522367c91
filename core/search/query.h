#pragma once
// The search box's query language: bare words, "quoted phrases", brackets with
// OR, an optional explicit AND, a leading minus that leaves things out, and
// filters written key:value (from:, in:, within:, after:, before:).
//
// prepare_query turns the typed text into a tree of QueryNodes and checks every
// filter. Mistakes come back as one sentence for the user (QueryMessage), never
// as an error: the search still answers, carrying the sentence. Nothing here
// reads the database or keeps state between searches; all of it is pure.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wq {

enum class FilterKey { from = 0, in = 1, within = 2, after = 3, before = 4 };

std::string_view filter_key_name(FilterKey key);

// A node of the parse tree. Which fields are used depends on the kind:
//   or, and: `items` (two or more, never of the node's own kind)
//   phrase:  `text`, `strict` (written in double quotes), `prefix` (the last
//            word may match the start of a longer word)
//   negation: `items` holds exactly one phrase whose prefix is false
//   filter:  `key`, `value` (the raw text after the colon, possibly empty)
struct QueryNode {
  enum class Kind { any_of, all_of, phrase, negation, filter };

  Kind kind = Kind::phrase;
  std::vector<QueryNode> items;
  std::string text;
  bool strict = false;
  bool prefix = false;
  FilterKey key = FilterKey::from;
  std::string value;

  static QueryNode make_phrase(std::string text, bool strict, bool prefix);
  static QueryNode make_filter(FilterKey key, std::string value);
  bool operator==(const QueryNode&) const = default;
};

// The node as JSON: "kind" first ("or", "and", "phrase", "not", "filter"),
// then the fields of that kind.
nlohmann::ordered_json query_node_json(const QueryNode& node);

// A sentence for the user that ends the search.
using QueryMessage = std::string;

// What the tokenizer makes of the text.
struct QueryToken {
  enum class Kind {
    open_bracket,
    close_bracket,
    or_keyword,
    and_keyword,
    word,
    phrase,
    negated_word,
    negated_phrase,
    filter
  };
  Kind kind = Kind::word;
  std::string text;  // word or phrase text; a filter's value
  FilterKey key = FilterKey::from;
  bool operator==(const QueryToken&) const = default;
};

// Brackets may be open inside each other at most this deep.
constexpr int MAX_BRACKET_DEPTH = 32;
// A filter or query window longer than this (seconds) is refused.
constexpr double MAX_WITHIN_SECONDS = 3600;

std::expected<std::vector<QueryToken>, QueryMessage> tokenize_query(std::string_view text);

// Parses the whole token list. `stop` receives the position where the
// top-level parse ended (the end, or in front of an unopened close bracket).
std::expected<std::optional<QueryNode>, QueryMessage> parse_query(const std::vector<QueryToken>& tokens,
                                                                  size_t& stop);

// The message of the last wrong filter in walk order, if any, and the last
// valid within: value.
struct FilterCheck {
  std::optional<QueryMessage> message;
  std::optional<double> within;
};
FilterCheck validate_filters(const QueryNode& tree);

struct PreparedQuery {
  std::optional<QueryNode> tree;  // none: nothing to look for
  std::optional<double> within;   // the query's own within: seconds
};
// Checks the search filter's window first, then tokenizes, parses and
// validates the text. Invalid UTF-8 is read as U+FFFD.
std::expected<PreparedQuery, QueryMessage> prepare_query(std::string_view text,
                                                         std::optional<double> filter_within);

// Seconds of "1:20:00", "90", "1h30m", "2.5m"; none when the text is no time.
std::optional<double> parse_time_value(std::string_view text);

struct SearchSources {
  bool audio = false;
  bool chat = false;
  bool operator==(const SearchSources&) const = default;
};
std::expected<SearchSources, QueryMessage> parse_in_value(std::string_view text);

// "{key}: takes a time into the VOD, ..." for after: and before:.
QueryMessage time_value_message(FilterKey key);

// Names of a from: value: comma-separated, double quotes around a name that
// holds a comma; trimmed, empty names dropped, case kept.
std::vector<std::string> split_author_list(std::string_view text);

// The message of a query that only leaves things out.
inline constexpr std::string_view ONLY_EXCLUDES_MESSAGE =
    "Add a word or a filter: a minus only leaves things out.";

// Whether the character has the Unicode White_Space property.
bool is_query_white_space(char32_t c);

// The text without Unicode white space at either end (invalid UTF-8 read as U+FFFD).
std::string trim_query_white_space(std::string_view text);

// The text cut at runs of Unicode white space; no empty pieces.
std::vector<std::string> split_at_white_space(std::string_view text);

}  // namespace wq
