/*
 * Tests the query language in two stages: prepare_query from typed text to tree or message, then
 * compile_query from tree to alternatives. Small helpers write the results as short strings, so
 * most tests are tables that pair a query with its expected text. The value parsers, the white
 * space splitter and the JSON form are checked directly.
 */
#include "core/search/query.h"

#include <gtest/gtest.h>

#include "core/search/query_compile.h"

namespace wq {
namespace {

// A tree in a short written form: phrases as 'text' with s (strict) and p
// (prefix) marks, or(...), and(...), not(...), key:[value].
std::string show(const QueryNode& node) {
  switch (node.kind) {
    case QueryNode::Kind::phrase:
      return "'" + node.text + "'" + (node.strict ? "s" : "") + (node.prefix ? "p" : "");
    case QueryNode::Kind::negation:
      return "not(" + show(node.items.front()) + ")";
    case QueryNode::Kind::filter:
      return std::string(filter_key_name(node.key)) + ":[" + node.value + "]";
    case QueryNode::Kind::any_of:
    case QueryNode::Kind::all_of: {
      std::string text = node.kind == QueryNode::Kind::any_of ? "or(" : "and(";
      // The separator goes in front of every item but the first, so two items read or('a', 'b').
      for (size_t i = 0; i < node.items.size(); ++i) text += (i ? ", " : "") + show(node.items[i]);
      return text + ")";
    }
  }
  return "?";
}

// The tree, "-" for no tree, or "! message".
std::string prepared(std::string_view text, std::optional<double> filter_within = std::nullopt) {
  auto query = prepare_query(text, filter_within);
  if (!query) return "! " + query.error();
  return query->tree ? show(*query->tree) : "-";
}

// nested(2, "x") gives "((x))"; the tables use it at 32 and 33 brackets, either side of
// MAX_BRACKET_DEPTH.
std::string nested(int depth, const std::string& inside) {
  return std::string(depth, '(') + inside + std::string(depth, ')');
}

TEST(QueryLanguage, ReadsTrees) {
  struct Case {
    std::string text, tree;
  };
  // Bare words side by side join into one phrase before OR applies, so cat dog OR mouse has two
  // branches. An explicit AND binds tighter than OR, while terms that merely stand side by side
  // bind looser: in the last case the OR takes only "x" and col:*. The p mark needs a bare phrase
  // at the very end of the text: wor gets it in "hello wor" but loses it before in:chat or a
  // closing bracket, and a single letter such as w does not get it.
  const Case cases[] = {
      {"", "-"},
      {"OR AND () - \"\" \"...\"", "-"},
      {"hello wor", "'hello wor'p"},
      {"hello w", "'hello w'"},
      {"\"hello wor\"", "'hello wor's"},
      {"\"  spaced out \"", "'spaced out's"},
      {"hello wor in:chat", "and('hello wor', in:[chat])"},
      {"cat dog OR mouse", "or('cat dog', 'mouse'p)"},
      {"cat (dog OR mouse)", "and('cat', or('dog', 'mouse'))"},
      {"cat \"big dog\" from:ann", "and('cat', 'big dog's, from:[ann])"},
      {"cat AND dog OR mouse", "or(and('cat', 'dog'), 'mouse'p)"},
      {"(a OR b) (c OR d)", "and(or('a', 'b'), or('c', 'd'))"},
      {"a OR (b OR c)", "or('a', 'b', 'c')"},
      {"or and", "'or and'p"},
      {"a AND", "'a'"},
      {"a OR", "'a'"},
      {"(a AND)", "'a'"},
      {"(ab OR)", "'ab'"},
      {"OR ab", "'ab'p"},
      {"a AND AND b", "and('a', 'b')"},
      {"- x", "'x'"},
      {"--x", "not('-x')"},
      {"cat -\"big dog\"", "and('cat', not('big dog's))"},
      {"from:", "from:[]"},
      {"in: x", "and(in:[], 'x')"},
      {"in:\"chat\"", "in:[chat]"},
      {"FROM:Bob Within:20s", "and(from:[Bob], within:[20s])"},
      {"url:xy", "'url:xy'p"},
      {"from:\"B, C\",bob", "from:[\"B, C\",bob]"},
      {"from:ann, bob", "and(from:[ann,], 'bob'p)"},
      {"from:\"ann\"x", "and(from:[ann], 'x')"},
      {"after:1h 20m", "and(after:[1h], '20m'p)"},
      {nested(32, "x"), "'x'"},
      {"-cat in:chat", "and(not('cat'), in:[chat])"},
      {"hi \xF0\x9F\x98\x80", "'hi \xF0\x9F\x98\x80'p"},
      {"a\xFF", "'a\xEF\xBF\xBD'"},  // invalid UTF-8 reads as U+FFFD
      {"NEAR(a b) \"x\" OR col:*", "and('NEAR', 'a b', or('x's, 'col:*'p))"},
  };
  // EXPECT_EQ goes on after a mismatch, so one run reports every failing query by its text.
  for (const Case& c : cases) EXPECT_EQ(prepared(c.text), c.tree) << c.text;
}

TEST(QueryLanguage, RefusesWithMessages) {
  struct Case {
    std::string text;
    std::optional<double> filter_within;
    std::string message;
  };
  // Only the first case passes a window from the search filter; it is refused although the text
  // "a" is fine. In the others the text itself is at fault. 61m is 3660 seconds, just over
  // MAX_WITHIN_SECONDS.
  const Case cases[] = {
      {"a", 3600.5, "within: is at most 1h."},
      {"\"a", std::nullopt, "A quote isn't closed: add the other \"."},
      {"-\"a", std::nullopt, "A quote isn't closed: add the other \"."},
      {"from:\"a", std::nullopt, "A quote isn't closed: add the other \"."},
      {"in:\"a", std::nullopt, "A quote isn't closed: add the other \"."},
      {"-(a)", std::nullopt, "A minus goes before a word or a quoted phrase, not brackets."},
      {"-from:bob", std::nullopt, "A minus goes before a word or a quoted phrase, not a filter (from:bob)."},
      {nested(33, "x"), std::nullopt, "More than 32 brackets inside each other: take some out."},
      {"(a", std::nullopt, "A bracket isn't closed: add a )."},
      {"hello wor)", std::nullopt, "A bracket is closed that wasn't opened: take out a )."},
      {"within:0s", std::nullopt, "within: takes a length of time, such as within:20s, 2m or 1h."},
      {"within:-5", std::nullopt, "within: takes a length of time, such as within:20s, 2m or 1h."},
      {"within:61m", std::nullopt, "within: is at most 1h."},
      {"after:1:2:3:4", std::nullopt,
       "after: takes a time into the VOD, such as after:1:20:00, after:90m or after:2h."},
      {"before:x", std::nullopt,
       "before: takes a time into the VOD, such as before:1:20:00, before:90m or before:2h."},
      {"in:video", std::nullopt, "in: is in:audio or in:chat, not in:video."},
      // the last wrong filter in walk order decides
      {"in:video after:x", std::nullopt,
       "after: takes a time into the VOD, such as after:1:20:00, after:90m or after:2h."},
  };
  for (const Case& c : cases) EXPECT_EQ(prepared(c.text, c.filter_within), "! " + c.message) << c.text;
  // The limit is inclusive: exactly 3600 passes where 3600.5 was refused above.
  EXPECT_EQ(prepared("a", 3600), "'a'");
}

TEST(QueryLanguage, ReadsTimesSourcesAndAuthors) {
  struct TimeCase {
    std::string text;
    std::optional<double> seconds;
  };
  // Colon parts count from the right, up to three of them: 1:20:00 is 3600 + 1200 = 4800. A part
  // may exceed 59, so 1:75 is 60 + 75 = 135. With units, larger ones come first and none repeats,
  // which refuses 30m1h and 1h1h; a number left without its unit, as in 1h30, is refused too. Case
  // and outer spaces don't matter.
  const TimeCase times[] = {
      {"1:20:00", 4800},       {"1h20m", 4800},
      {"4800", 4800},          {" 90M ", 5400},
      {"1.5h", 5400},          {"2m10s", 130},
      {"1h5s", 3605},          {"1:75", 135},
      {"20:00", 1200},         {"1:2:3:4", std::nullopt},
      {"30m1h", std::nullopt}, {"1h1h", std::nullopt},
      {"1h30", std::nullopt},  {"1.2.3", std::nullopt},
      {".", std::nullopt},     {"", std::nullopt},
      {"1::2", std::nullopt},  {"5x", std::nullopt},
  };
  // Two empty optionals compare equal, so refused texts go through the same check as valid ones.
  for (const TimeCase& c : times) EXPECT_EQ(parse_time_value(c.text), c.seconds) << c.text;

  // The extra parentheses keep the macro from taking the comma inside the braces as an argument
  // separator.
  EXPECT_EQ(parse_in_value("Chat"), (SearchSources{false, true}));
  // Unlike a time value, a source is not trimmed, and the message repeats the value as given,
  // space included.
  EXPECT_EQ(parse_in_value(" audio").error(), "in: is in:audio or in:chat, not in: audio.");

  using Names = std::vector<std::string>;
  EXPECT_EQ(split_author_list("\"B, C\",bob"), (Names{"B, C", "bob"}));
  EXPECT_EQ(split_author_list(" ann , ,Bob "), (Names{"ann", "Bob"}));
  // This function returns no message, so a name whose quote stays open is dropped; prepare_query
  // is what refuses such a text.
  EXPECT_EQ(split_author_list("ann,\"open"), (Names{"ann"}));

  auto query = prepare_query("within:10s a within:30s", std::nullopt);
  ASSERT_TRUE(query);
  // The last within: wins, neither the smallest nor the first: 30, not 10.
  EXPECT_EQ(query->within, 30);
}

// Text is cut at Unicode white space: ASCII and other text alike.
TEST(QueryLanguage, CutsTextAtWhiteSpace) {
  using Pieces = std::vector<std::string>;
  struct Case {
    std::string text;
    Pieces pieces;
  };
  // The no-break space (C2 A0) and the ideographic space (E3 80 80) cut the text; the control
  // character 1F does not and stays in its piece.
  const Case cases[] = {
      {"", {}},
      {" \t\n\v\f\r ", {}},
      {"  gg\twp \x1F!\r\n", {"gg", "wp", "\x1F!"}},
      {"caf\xC3\xA9\xC2\xA0ok\xE3\x80\x80x y", {"caf\xC3\xA9", "ok", "x", "y"}},
      {"a\xFF b", {"a\xEF\xBF\xBD", "b"}},  // invalid UTF-8 reads as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(split_at_white_space(c.text), c.pieces) << c.text;
}

TEST(QueryLanguage, TreeJsonKeepsKeyOrder) {
  auto query = prepare_query("hello wor -x from:a", std::nullopt);
  ASSERT_TRUE(query && query->tree);
  // Comparing the dumped text, not parsed values, is what pins the key order. A negation writes
  // its single phrase under "item", while and/or use an "items" array.
  EXPECT_EQ(query_node_json(*query->tree).dump(),
            R"({"kind":"and","items":[{"kind":"phrase","text":"hello wor","strict":false,"prefix":false},)"
            R"({"kind":"not","item":{"kind":"phrase","text":"x","strict":false,"prefix":false}},)"
            R"({"kind":"filter","key":"from","value":"a"}]})");
}

// Alternatives in a short written form: +words (* for a prefix), -words,
// @author, sources a/c, >after, <before; alternatives joined by " | ".
std::string compiled(std::string_view text) {
  auto query = prepare_query(text, std::nullopt);
  if (!query || !query->tree) return "no tree";
  auto alternatives = compile_query(*query->tree);
  if (!alternatives) return "! " + alternatives.error();
  std::string shown;
  for (const QueryAlternative& a : *alternatives) {
    if (!shown.empty()) shown += " | ";
    // Declared inside the loop because add captures it by reference: each alternative starts with
    // an empty text.
    std::string one;
    auto add = [&](const std::string& piece) { one += (one.empty() ? "" : " ") + piece; };
    auto words = [](const PhrasePattern& p) {
      std::string joined;
      for (const std::string& w : p.words) joined += (joined.empty() ? "" : "_") + w;
      return joined + (p.prefix ? "*" : "");
    };
    for (const PhrasePattern& p : a.required) add("+" + words(p));
    for (const PhrasePattern& p : a.excluded) add("-" + words(p));
    for (const std::string& author : a.authors) add("@" + author);
    if (a.sources) add(std::string(a.sources->audio ? "a" : "") + (a.sources->chat ? "c" : "") + "/");
    // The cast drops any fraction, so the expected texts work with whole seconds.
    if (a.after) add(">" + std::to_string(static_cast<int>(*a.after)));
    if (a.before) add("<" + std::to_string(static_cast<int>(*a.before)));
    // An alternative without conditions shows as "()", which keeps it visible between separators.
    shown += one.empty() ? "()" : one;
  }
  return shown;
}

// words_or(3) gives "w0 OR w1 OR w2": one alternative per word, so the count sets the size of the
// result directly.
std::string words_or(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " OR w" : "w") + std::to_string(i);
  return text;
}

TEST(QueryCompilation, FlattensIntoAlternatives) {
  struct Case {
    std::string text, alternatives;
  };
  const std::string too_many = "! This search has more than 64 alternatives; use fewer ORs.";
  // An empty expected text means that only the number of alternatives is checked. Both ways to
  // reach the limit are tried on either side of it: adding, with 64 and 65 ORed words, and
  // multiplying, with six pairs (2^6 = 64) and seven (2^7 = 128). Repeated pairs still count in
  // full, since equal alternatives are not merged.
  const Case cases[] = {
      {"Hello, World", "+hello_world*"},
      {"\"Café au\" lait", "+cafe_au +lait*"},
      {"(a OR b) (c OR d)", "+a +c | +a +d | +b +c | +b +d"},
      {"cat -dog from:ann", "+cat -dog @ann"},
      {"in:audio in:chat", "ac/"},
      {"after:10m after:20m", ">1200"},
      {"before:10m before:20m", "<600"},
      {"from: within:5s", "()"},
      {"x (in:chat OR after:1m)", "+x c/ | +x >60"},
      {"from:\"B, C\",bob a", "+a @B, C @bob"},
      {words_or(64), ""},
      {words_or(65), too_many},
      {"(a OR b) (a OR b) (a OR b) (a OR b) (a OR b) (a OR b)", ""},
      {"(a OR b) (a OR b) (a OR b) (a OR b) (a OR b) (a OR b) (a OR b)", too_many},
  };
  for (const Case& c : cases) {
    const std::string got = compiled(c.text);
    // 64 alternatives are joined by 63 bars, and the words in these queries contain none of their
    // own.
    if (c.alternatives.empty())
      EXPECT_EQ(std::count(got.begin(), got.end(), '|'), 63) << c.text;
    else
      EXPECT_EQ(got, c.alternatives) << c.text;
  }
}

}  // namespace
}  // namespace wq
