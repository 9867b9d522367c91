/*
 * Turns the text of a search into a checked tree. prepare_query drives the stages: it repairs the
 * UTF-8, Tokenizer cuts the text into tokens, Parser builds nodes from them by recursive descent,
 * and validate_filters checks the filter values in the finished tree. A stage that fails hands
 * back a message for the user and the later ones don't run. Text that folds to no words yields no
 * node, so an empty tree is a valid result. The value readers for times, sources and author lists
 * stand apart from the parser and work on a filter's stored text.
 */
#include "core/search/query.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/fold_text.h"
#include "core/base/utf8.h"

namespace wq {
namespace {

constexpr std::string_view UNCLOSED_QUOTE = "A quote isn't closed: add the other \".";

// The text as code points with the byte offset where each begins; the text
// must be valid UTF-8.
class CodePoints {
 public:
  // Keeps only a view, so the text must outlive this object. The lead byte alone decides the
  // length: é is C3 A9, C3 is below E0, so two bytes are read and give (3 << 6) | 0x29 = 0xE9.
  explicit CodePoints(std::string_view text) : text_(text) {
    for (size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      char32_t c = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
      for (size_t k = 1; k < length && i + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      points_.push_back(c);
      offsets_.push_back(i);
      i += length;
    }
    // One offset more than there are code points, so that slice can take size() as its end.
    offsets_.push_back(text.size());
  }
  size_t size() const { return points_.size(); }
  char32_t operator[](size_t i) const { return points_[i]; }
  // Bytes of the code points [from, to).
  std::string slice(size_t from, size_t to) const {
    return std::string(text_.substr(offsets_[from], offsets_[to] - offsets_[from]));
  }

 private:
  std::string_view text_;
  std::vector<char32_t> points_;
  std::vector<size_t> offsets_;
};

// Colon, comma and minus are not stops: e-mail stays one word, and a filter arrives together with
// its colon. A quote does stop a word, so ab"cd" is the word ab and then the phrase cd.
bool is_word_stop(char32_t c) {
  return is_query_white_space(c) || c == '"' || c == '(' || c == ')';
}

// Changes only the bytes A to Z; the bytes of longer UTF-8 characters are 0x80 or above and pass
// through untouched.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The whole part before the first colon must be a filter name, in either letter case: FROM:x is a
// filter, while 12:30 gives nothing and stays an ordinary word.
std::optional<FilterKey> keyword_of(std::string_view word) {
  const size_t colon = word.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string prefix = ascii_lower(word.substr(0, colon));
  for (FilterKey key :
       {FilterKey::from, FilterKey::in, FilterKey::within, FilterKey::after, FilterKey::before})
    if (prefix == filter_key_name(key)) return key;
  return std::nullopt;
}

// Walks at_ over code points, not bytes. Whatever run meets, it either moves at_ forward or
// returns a message, which is what ends its loop.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : points_(text) {}

  std::expected<std::vector<QueryToken>, QueryMessage> run() {
    std::vector<QueryToken> tokens;
    while (at_ < points_.size()) {
      const char32_t c = points_[at_];
      if (is_query_white_space(c)) {
        ++at_;
      } else if (c == '"') {
        auto text = quoted();
        if (!text) return std::unexpected(text.error());
        tokens.push_back({QueryToken::Kind::phrase, std::move(*text)});
      } else if (c == '(' || c == ')') {
        tokens.push_back({c == '(' ? QueryToken::Kind::open_bracket : QueryToken::Kind::close_bracket, {}});
        ++at_;
      } else if (c == '-') {
        auto failed = minus(tokens);
        if (failed) return std::unexpected(std::move(*failed));
      } else {
        auto failed = word(tokens);
        if (failed) return std::unexpected(std::move(*failed));
      }
    }
    return tokens;
  }

 private:
  // At a double quote: the text up to the next one, the position past it.
  std::expected<std::string, QueryMessage> quoted() {
    // There is no escape character: the next double quote closes the text, and two quotes side by
    // side give an empty one.
    size_t close = at_ + 1;
    while (close < points_.size() && points_[close] != '"') ++close;
    if (close >= points_.size()) return std::unexpected(QueryMessage(UNCLOSED_QUOTE));
    std::string text = points_.slice(at_ + 1, close);
    at_ = close + 1;
    return text;
  }

  // Returns `from` itself when a stop character or the end of the text is already there.
  size_t word_end(size_t from) const {
    while (from < points_.size() && !is_word_stop(points_[from])) ++from;
    return from;
  }

  // Appends at most one token. No value returned means success; a returned message ends the
  // tokenizing.
  std::optional<QueryMessage> minus(std::vector<QueryToken>& tokens) {
    const size_t next = at_ + 1;
    // A minus with nothing to negate leaves no token. In "a - b" the words a and b are therefore
    // neighbours, and the parser joins them into one phrase.
    if (next >= points_.size() || is_query_white_space(points_[next]) || points_[next] == ')') {
      at_ = next;
      return std::nullopt;
    }
    if (points_[next] == '"') {
      // quoted() expects to stand on the opening quote, so the minus is stepped over first.
      at_ = next;
      auto text = quoted();
      if (!text) return text.error();
      tokens.push_back({QueryToken::Kind::negated_phrase, std::move(*text)});
      return std::nullopt;
    }
    if (points_[next] == '(')
      return QueryMessage("A minus goes before a word or a quoted phrase, not brackets.");
    const size_t end = word_end(next);
    std::string text = points_.slice(next, end);
    // Only real filter names are refused here: -from:x gives the message, -12:30 is a negated
    // word.
    if (keyword_of(text))
      return "A minus goes before a word or a quoted phrase, not a filter (" + text + ").";
    tokens.push_back({QueryToken::Kind::negated_word, std::move(text)});
    at_ = end;
    return std::nullopt;
  }

  std::optional<QueryMessage> word(std::vector<QueryToken>& tokens) {
    const size_t begin = at_;
    const size_t end = word_end(begin);
    std::string text = points_.slice(begin, end);
    // The whole word counts as read from here on; the from: branch below moves the position back
    // to reread its value.
    at_ = end;
    // Compared with letter case, so a lower-case "or" or "and" is searched for like any other
    // word.
    if (text == "OR") {
      tokens.push_back({QueryToken::Kind::or_keyword, {}});
      return std::nullopt;
    }
    if (text == "AND") {
      tokens.push_back({QueryToken::Kind::and_keyword, {}});
      return std::nullopt;
    }
    const auto key = keyword_of(text);
    if (!key) {
      tokens.push_back({QueryToken::Kind::word, std::move(text)});
      return std::nullopt;
    }
    // keyword_of has found a colon in this word, so the loop ends inside it without a bounds
    // check.
    size_t value_begin = begin;
    while (points_[value_begin] != ':') ++value_begin;
    ++value_begin;
    // Author names are reread from just after the colon, because the word ended at the first quote
    // or space: in from:a,"b c" it is only from:a, and the second name still has to be read.
    if (*key == FilterKey::from) {
      at_ = value_begin;
      auto value = author_list();
      if (!value) return value.error();
      tokens.push_back({QueryToken::Kind::filter, std::move(*value), *key});
      return std::nullopt;
    }
    std::string value = points_.slice(value_begin, end);
    // A quote ends a word, so for within:"20s" the value is empty at this point and the quoted
    // text directly behind the colon supplies it.
    if (value.empty() && at_ < points_.size() && points_[at_] == '"') {
      auto text = quoted();
      if (!text) return text.error();
      value = std::move(*text);
    }
    tokens.push_back({QueryToken::Kind::filter, std::move(value), *key});
    return std::nullopt;
  }

  // At the character after "from:": a comma-separated list of plain or quoted
  // names. The value is the one name, or the raw text of the whole list.
  std::expected<std::string, QueryMessage> author_list() {
    const size_t list_begin = at_;
    std::vector<std::string> names;
    for (;;) {
      if (at_ < points_.size() && points_[at_] == '"') {
        auto name = quoted();
        if (!name) return name;
        names.push_back(std::move(*name));
      } else {
        // The name may come out empty, as after a trailing comma or in a bare from: with nothing
        // behind it.
        const size_t begin = at_;
        while (at_ < points_.size() && !is_word_stop(points_[at_]) && points_[at_] != ',') ++at_;
        names.push_back(points_.slice(begin, at_));
      }
      if (at_ < points_.size() && points_[at_] == ',') {
        ++at_;
        continue;
      }
      break;
    }
    // A lone name loses its quotes: from:"b c" gives b c. One that contains a comma keeps the raw
    // text with its quotes, since split_author_list would otherwise cut it in two.
    if (names.size() == 1 && names.front().find(',') == std::string::npos) return names.front();
    return points_.slice(list_begin, at_);
  }

  CodePoints points_;
  size_t at_ = 0;
};

using Parsed = std::expected<std::optional<QueryNode>, QueryMessage>;

// Several kept nodes as one: nodes of the combining kind give their items.
std::optional<QueryNode> combine(std::vector<QueryNode> kept, QueryNode::Kind kind) {
  if (kept.empty()) return std::nullopt;
  // A single node stands for itself, so no combining node is built around one item.
  if (kept.size() == 1) return std::move(kept.front());
  QueryNode node;
  node.kind = kind;
  for (QueryNode& item : kept) {
    // Lifting one level is enough: nested nodes of this kind came out of combine themselves and
    // hold no child of the same kind. ("a" AND "b") AND "c" becomes one all_of of three.
    if (item.kind == kind) {
      for (QueryNode& inner : item.items) node.items.push_back(std::move(inner));
    } else {
      node.items.push_back(std::move(item));
    }
  }
  return node;
}

// Adjacency binds loosest, then OR, then AND: "a" "b" OR "c" AND "d" reads as a and (b or (c and
// d)). Each level returns a message, a node, or nothing when its part holds no searchable text.
// The tokens are held by reference and must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::vector<QueryToken>& tokens) : tokens_(tokens) {}

  // Stops at the end or in front of a closing bracket without taking it; the caller decides
  // whether that bracket was expected. Stray keywords between groups are skipped, so "OR cats"
  // searches for cats.
  Parsed sequence() {
    std::vector<QueryNode> groups;
    for (;;) {
      while (is(QueryToken::Kind::or_keyword) || is(QueryToken::Kind::and_keyword)) ++at_;
      if (at_ >= tokens_.size() || is(QueryToken::Kind::close_bracket)) break;
      auto read = group();
      if (!read) return read;
      if (*read) groups.push_back(std::move(**read));
    }
    return combine(std::move(groups), QueryNode::Kind::all_of);
  }

  size_t position() const { return at_; }

 private:
  bool is(QueryToken::Kind kind) const { return at_ < tokens_.size() && tokens_[at_].kind == kind; }

  // A side of the OR that folds to nothing drops out: "a" OR "..." leaves just the phrase a.
  // Repeated or trailing keywords are passed over instead of being an error.
  Parsed group() {
    std::vector<QueryNode> chains;
    auto first = chain();
    if (!first) return first;
    if (*first) chains.push_back(std::move(**first));
    while (is(QueryToken::Kind::or_keyword)) {
      while (is(QueryToken::Kind::or_keyword) || is(QueryToken::Kind::and_keyword)) ++at_;
      if (at_ >= tokens_.size() || is(QueryToken::Kind::close_bracket)) break;
      auto next = chain();
      if (!next) return next;
      if (*next) chains.push_back(std::move(**next));
    }
    return combine(std::move(chains), QueryNode::Kind::any_of);
  }

  Parsed chain() {
    std::vector<QueryNode> items;
    auto first = item();
    if (!first) return first;
    if (*first) items.push_back(std::move(**first));
    while (is(QueryToken::Kind::and_keyword)) {
      ++at_;
      // An AND with nothing to its right is dropped. When an OR follows directly, the chain ends
      // and the group reads that OR, so "a" AND OR "b" means a or b.
      if (at_ >= tokens_.size() || is(QueryToken::Kind::or_keyword) || is(QueryToken::Kind::close_bracket))
        break;
      auto next = item();
      if (!next) return next;
      if (*next) items.push_back(std::move(**next));
    }
    return combine(std::move(items), QueryNode::Kind::all_of);
  }

  // Folding only tests whether there is a word to look for; the node keeps the text as it was
  // typed.
  static std::optional<QueryNode> phrase(std::string text, bool strict, bool prefix) {
    if (fold_text(text).empty()) return std::nullopt;
    return QueryNode::make_phrase(std::move(text), strict, prefix);
  }

  // The inner phrase is never a prefix, so a minus excludes whole words only. Without an inner
  // phrase there is no negation either, which keeps items.front() valid for later readers.
  static std::optional<QueryNode> negation(std::string text, bool strict) {
    auto inner = phrase(std::move(text), strict, false);
    if (!inner) return std::nullopt;
    QueryNode node;
    node.kind = QueryNode::Kind::negation;
    node.items.push_back(std::move(*inner));
    return node;
  }

  // Reads the current token without a bounds check: callers must first make sure one is left.
  Parsed item() {
    const QueryToken& token = tokens_[at_];
    switch (token.kind) {
      case QueryToken::Kind::and_keyword:  // only after two ANDs in a row
        // Taking the second AND without a node ends the chain. sequence then joins what follows as
        // all_of, so "a" AND AND "b" still requires both.
        ++at_;
        return std::nullopt;
      case QueryToken::Kind::or_keyword:  // groups and chains stop in front of these
      // Neither token is taken, so the level that owns it can still see it.
      case QueryToken::Kind::close_bracket:
        return std::nullopt;
      case QueryToken::Kind::word: {
        std::string text;
        // Neighbouring words become one loose phrase, not one node each; an operator, quote,
        // bracket or filter ends the run.
        while (is(QueryToken::Kind::word)) {
          if (!text.empty()) text += ' ';
          text += tokens_[at_++].text;
        }
        const std::vector<std::string> words = fold_text(text);
        if (words.empty()) return std::nullopt;
        // The last word matches as a prefix only when the query ends with it and it has two
        // characters or more after folding: "good ga" qualifies, "good g" and "(good ga)" do not.
        const bool prefix = at_ >= tokens_.size() && character_count(words.back()) >= 2;
        return QueryNode::make_phrase(std::move(text), false, prefix);
      }
      case QueryToken::Kind::phrase:
        ++at_;
        return phrase(trim_query_white_space(token.text), true, false);
      case QueryToken::Kind::negated_word:
        ++at_;
        return negation(token.text, false);
      case QueryToken::Kind::negated_phrase:
        ++at_;
        return negation(trim_query_white_space(token.text), true);
      case QueryToken::Kind::filter:
        ++at_;
        // A filter with an empty value still becomes a node; check_filters lets it pass.
        return QueryNode::make_filter(token.key, token.text);
      case QueryToken::Kind::open_bracket:
        break;
    }
    // Each bracket recurses through sequence back into item, so this limit also bounds the stack a
    // long run of opening brackets can use.
    if (depth_ >= MAX_BRACKET_DEPTH)
      return std::unexpected("More than " + std::to_string(MAX_BRACKET_DEPTH) +
                             " brackets inside each other: take some out.");
    ++depth_;
    ++at_;
    auto inside = sequence();
    --depth_;
    if (!inside) return inside;
    // sequence stops only at a closing bracket or at the end, so anything else here means the
    // tokens ran out.
    if (!is(QueryToken::Kind::close_bracket))
      return std::unexpected(QueryMessage("A bracket isn't closed: add a )."));
    ++at_;
    return inside;
  }

  const std::vector<QueryToken>& tokens_;
  size_t at_ = 0;
  int depth_ = 0;
};

// Visits the tree in order without stopping at the first problem, so a later filter overwrites an
// earlier one: within:10s within:20s leaves 20. Negations needn't be entered, as the parser puts
// only phrases inside them.
void check_filters(const QueryNode& node, FilterCheck& check) {
  if (node.kind == QueryNode::Kind::any_of || node.kind == QueryNode::Kind::all_of) {
    for (const QueryNode& item : node.items) check_filters(item, check);
    return;
  }
  // A filter without a value, such as a bare in:, is accepted without a message.
  if (node.kind != QueryNode::Kind::filter || node.value.empty()) return;
  switch (node.key) {
    case FilterKey::within: {
      const auto seconds = parse_time_value(node.value);
      // Zero parses as a time but is no usable length, hence the extra test; after: and before: do
      // accept 0.
      if (seconds && *seconds > 0) {
        if (*seconds > MAX_WITHIN_SECONDS)
          check.message = "within: is at most 1h.";
        else
          check.within = *seconds;
      } else {
        check.message = "within: takes a length of time, such as within:20s, 2m or 1h.";
      }
      break;
    }
    case FilterKey::after:
    case FilterKey::before:
      if (!parse_time_value(node.value)) {
        check.message = time_value_message(node.key);
      }
      break;
    case FilterKey::in:
      if (auto sources = parse_in_value(node.value); !sources) check.message = sources.error();
      break;
    case FilterKey::from:
      break;
  }
}

// A non-empty run of digits and dots that reads wholly as a decimal number.
std::optional<double> decimal(std::string_view text) {
  // The character test comes first because from_chars would also take a minus sign, an exponent,
  // "inf" or "nan".
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the text: 1.2.3 stops after 1.2 and is refused, as is a lone dot.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each number read is finite, but multiplying by 60 or 3600 can still overflow to infinity.
std::optional<double> finite(std::optional<double> value) {
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::string_view filter_key_name(FilterKey key) {
  switch (key) {
    case FilterKey::from:
      return "from";
    case FilterKey::in:
      return "in";
    case FilterKey::within:
      return "within";
    case FilterKey::after:
      return "after";
    case FilterKey::before:
      return "before";
  }
  return "from";
}

QueryNode QueryNode::make_phrase(std::string text, bool strict, bool prefix) {
  QueryNode node;
  node.kind = Kind::phrase;
  node.text = std::move(text);
  node.strict = strict;
  node.prefix = prefix;
  return node;
}

QueryNode QueryNode::make_filter(FilterKey key, std::string value) {
  QueryNode node;
  node.kind = Kind::filter;
  node.key = key;
  node.value = std::move(value);
  return node;
}

// Recurses through the tree; the ordered JSON type keeps the keys in the order they are set here.
nlohmann::ordered_json query_node_json(const QueryNode& node) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  switch (node.kind) {
    case QueryNode::Kind::any_of:
    case QueryNode::Kind::all_of: {
      json["kind"] = node.kind == QueryNode::Kind::any_of ? "or" : "and";
      nlohmann::ordered_json items = nlohmann::ordered_json::array();
      for (const QueryNode& item : node.items) items.push_back(query_node_json(item));
      json["items"] = std::move(items);
      break;
    }
    case QueryNode::Kind::phrase:
      json["kind"] = "phrase";
      json["text"] = node.text;
      json["strict"] = node.strict;
      json["prefix"] = node.prefix;
      break;
    case QueryNode::Kind::negation:
      json["kind"] = "not";
      // Relies on a negation holding exactly one item, as the parser builds it.
      json["item"] = query_node_json(node.items.front());
      break;
    case QueryNode::Kind::filter:
      json["kind"] = "filter";
      json["key"] = filter_key_name(node.key);
      json["value"] = node.value;
      break;
  }
  return json;
}

QueryMessage time_value_message(FilterKey key) {
  const std::string name(filter_key_name(key));
  return name + ": takes a time into the VOD, such as " + name + ":1:20:00, " + name + ":90m or " + name +
         ":2h.";
}

// The characters with the Unicode White_Space property. Zero-width space (U+200B) is not one of
// them and stays part of a word.
bool is_query_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trim_query_white_space(std::string_view raw) {
  // CodePoints needs valid UTF-8, so bad bytes are replaced before anything is measured.
  const std::string text = lossy_utf8(raw);
  const CodePoints points(text);
  size_t begin = 0, end = points.size();
  while (begin < end && is_query_white_space(points[begin])) ++begin;
  while (end > begin && is_query_white_space(points[end - 1])) --end;
  return points.slice(begin, end);
}

std::vector<std::string> split_at_white_space(std::string_view text) {
  // ASCII, as most chat is, is valid UTF-8 whose white space is tab to
  // carriage return and the space: it is cut as it stands.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::vector<std::string> pieces;
    size_t begin = 0;
    // Runs one step past the end so that the last piece is closed as if white space followed. Runs
    // of white space give no empty pieces: "a  b" yields a and b.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && !is_query_white_space(static_cast<unsigned char>(text[i]))) continue;
      if (i > begin) pieces.emplace_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
    return pieces;
  }
  // Bytes can't be tested singly here: à is C3 A0, and its second byte alone would pass for a
  // no-break space.
  const std::string valid = lossy_utf8(text);
  const CodePoints points(valid);
  std::vector<std::string> pieces;
  size_t begin = 0;
  for (size_t i = 0; i <= points.size(); ++i) {
    if (i < points.size() && !is_query_white_space(points[i])) continue;
    if (i > begin) pieces.push_back(points.slice(begin, i));
    begin = i + 1;
  }
  return pieces;
}

std::expected<std::vector<QueryToken>, QueryMessage> tokenize_query(std::string_view text) {
  return Tokenizer(text).run();
}

// `stop` receives the index of the first unread token, on failure too. After a success it lies
// below the token count only in front of a surplus closing bracket.
std::expected<std::optional<QueryNode>, QueryMessage> parse_query(const std::vector<QueryToken>& tokens,
                                                                  size_t& stop) {
  Parser parser(tokens);
  auto tree = parser.sequence();
  stop = parser.position();
  return tree;
}

FilterCheck validate_filters(const QueryNode& tree) {
  FilterCheck check;
  check_filters(tree, check);
  return check;
}

std::expected<PreparedQuery, QueryMessage> prepare_query(std::string_view text,
                                                         std::optional<double> filter_within) {
  // filter_within is only held against the limit; the `within` of the result comes from the query
  // text.
  if (filter_within && *filter_within > MAX_WITHIN_SECONDS) return std::unexpected("within: is at most 1h.");
  // The tokenizer keeps a view of this string, so it has to stay alive until the tokens are made.
  const std::string valid = lossy_utf8(text);
  auto tokens = tokenize_query(valid);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  size_t stop = 0;
  auto tree = parse_query(*tokens, stop);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // At the top level no bracket is open, so a closing one that stopped the parser has no partner,
  // as in "a) b".
  if (stop < tokens->size() && (*tokens)[stop].kind == QueryToken::Kind::close_bracket)
    return std::unexpected("A bracket is closed that wasn't opened: take out a ).");
  PreparedQuery prepared;
  if (*tree) {
    FilterCheck check = validate_filters(**tree);
    if (check.message) return std::unexpected(std::move(*check.message));
    prepared.within = check.within;
  }
  prepared.tree = std::move(*tree);
  return prepared;
}

// Reads three forms: parts between colons, a plain number of seconds, and numbers with the units
// h, m and s. The result is finite and never negative, since no form accepts a sign.
std::optional<double> parse_time_value(std::string_view raw) {
  const std::string text = ascii_lower(trim_query_white_space(raw));
  if (text.empty()) return std::nullopt;
  if (text.find(':') != std::string::npos) {
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    for (;;) {
      const size_t colon = rest.find(':');
      parts.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (parts.size() > 3) return std::nullopt;
    double value = 0;
    // Each part shifts the sum by 60: 1:20:00 gives 1, then 80, then 4800 seconds. Parts may
    // exceed 59, so 90:00 is 5400, while an empty part as in "1:" makes the whole value invalid.
    for (std::string_view part : parts) {
      const auto number = decimal(part);
      if (!number) return std::nullopt;
      value = value * 60 + *number;
    }
    return finite(value);
  }
  if (auto whole = decimal(text)) return finite(whole);
  double value = 0;
  // Falling ranks keep the units in order and free of repeats: 1h30m is 3600 + 1800 = 5400, but
  // 30m1h and 1h1h are refused.
  int last_unit = 4;  // h = 3, m = 2, s = 1; each must be below the one before
  size_t at = 0;
  while (at < text.size()) {
    const size_t begin = at;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
    // A number at the end without its unit is refused, so 1h30 is no time.
    if (at >= text.size()) return std::nullopt;
    const auto number = decimal(std::string_view(text).substr(begin, at - begin));
    if (!number) return std::nullopt;
    const char unit = text[at++];
    const int rank = unit == 'h' ? 3 : unit == 'm' ? 2 : unit == 's' ? 1 : 0;
    if (rank == 0 || rank >= last_unit) return std::nullopt;
    last_unit = rank;
    value += *number * (rank == 3 ? 3600 : rank == 2 ? 60 : 1);
  }
  return finite(value);
}

std::expected<SearchSources, QueryMessage> parse_in_value(std::string_view text) {
  // Only letter case is evened out; white space isn't trimmed, so a quoted value with a space in
  // it fails.
  const std::string lower = ascii_lower(text);
  if (lower == "audio") return SearchSources{true, false};
  if (lower == "chat") return SearchSources{false, true};
  return std::unexpected("in: is in:audio or in:chat, not in:" + std::string(text) + ".");
}

// Reads back the raw list that author_list stores. Quotes are removed and protect commas: a,"b, c"
// gives the names a and b, c. Names that are empty after trimming are left out, so a,,b gives two.
std::vector<std::string> split_author_list(std::string_view text) {
  std::vector<std::string> names;
  std::string name;
  bool inside_quotes = false;
  auto finish = [&] {
    std::string trimmed = trim_query_white_space(name);
    if (!trimmed.empty()) names.push_back(std::move(trimmed));
    name.clear();
  };
  // Going byte by byte is sound, as a quote or comma byte never occurs inside a longer UTF-8
  // character.
  for (char c : text) {
    if (c == '"') {
      inside_quotes = !inside_quotes;
    } else if (c == ',' && !inside_quotes) {
      finish();
    } else {
      name += c;
    }
  }
  // A name whose quote is still open at the end is not added.
  if (!inside_quotes) finish();
  return names;
}

}  // namespace wq
