#include "core/transcripts/words_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace wq {
namespace {

// Words read leaving their times, then every time read: none when refused.
std::optional<std::vector<Word>> read_all_times(std::string_view json) {
  auto read = parse_words_json_leaving_times(json);
  if (!read) return std::nullopt;
  EXPECT_EQ(read->time_at.size(), read->words.size());
  for (size_t w = 0; w < read->words.size(); ++w)
    if (read->time_at[w] != TIMES_READ) read_word_times(json, read->time_at[w], read->words[w]);
  return read->words;
}

// Of a column the full reader reads, a last word read alone is its last.
void expect_last_word_read_alike(std::string_view json) {
  const std::optional<std::string_view> last = last_written_word(json);
  auto words = parse_words_json(json);
  if (!last || !words) return;
  ASSERT_FALSE(words->empty()) << json;
  EXPECT_EQ(*last, words->back().text) << json;
}

TEST(WordsJson, WritesCompactObjects) {
  EXPECT_EQ(words_to_json({}), "[]");
  EXPECT_EQ(words_to_json({{"say \"x\"", 1, 2.5}}), R"([{"text":"say \"x\"","start":1.0,"end":2.5}])");
}

TEST(WordsJson, ReadsBackBitForBit) {
  const std::vector<Word> words = {
      {" hello", 0.1, 0.30000000000000004}, {"ß", 1e-7, 12345.678901234567}, {"", 0, 1e21}};
  EXPECT_EQ(parse_words_json(words_to_json(words)).value(), words);
}

TEST(WordsJson, NonFiniteTimesStayReadable) {
  const double inf = std::numeric_limits<double>::infinity();
  auto words = parse_words_json(words_to_json({{"a", std::nan(""), inf}}));
  ASSERT_TRUE(words);
  EXPECT_EQ((*words)[0].start, 0);
  EXPECT_EQ((*words)[0].end, std::numeric_limits<double>::max());
}

TEST(WordsJson, AcceptsOtherFormsAndRefusesBadOnes) {
  auto mixed = parse_words_json(R"( [{"end":2,"start":1,"text":"a","x":[1]}, ["b", 3, 4.5]] )");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, (std::vector<Word>{{"a", 1, 2}, {"b", 3, 4.5}}));
  for (const char* bad : {R"([{"text":"a","start":1}])", R"([{"text":"a","start":1,"end":2,"start":3}])",
                          R"([["a",1]])", R"([{"text":1,"start":1,"end":2}])",
                          R"([{"text":"a","start":"1","end":2}])", "[] x", "{}", "", "[1]"})
    EXPECT_FALSE(parse_words_json(bad)) << bad;
}

// The written form is read by a fast path; a space after the bracket sends
// the same text through the full reader. Both must read the same words, and
// near-canonical texts the fast path must not take are refused or read alike.
TEST(WordsJson, FastAndFullReadersAgree) {
  std::mt19937 random(5);
  const std::vector<std::string> texts = {" hi", "caf\xC3\xA9",      "\"q\"", "a\\b", "\n",
                                          "",    "\xF0\x9F\x98\x80", " don't", " more than eight caf\xC3\xA9 \"q\" a\\b\t",
                                          " longer than a short string's own room"};
  for (int round = 0; round < 300; ++round) {
    std::vector<Word> words;
    for (int i = static_cast<int>(random() % 5); i > 0; --i) {
      const double start = std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 80) - 40);
      words.push_back({texts[random() % texts.size()], start, start * 1.5});
      // Times of few digits, as most are, and their sums, which often are not.
      const double short_time = static_cast<double>(random() % 100'000'000) / std::pow(10, random() % 9);
      words.push_back({texts[random() % texts.size()], short_time, short_time + 0.36});
    }
    const std::string json = words_to_json(words);
    auto fast = parse_words_json(json);
    auto full = parse_words_json("[ " + json.substr(1));
    ASSERT_TRUE(fast && full) << json;
    EXPECT_EQ(*fast, words) << json;
    EXPECT_EQ(*full, words) << json;
    EXPECT_EQ(read_all_times(json), std::optional(words)) << json;
    expect_last_word_read_alike(json);
  }
  // A time too small for a double, written without an exponent.
  const std::string tiny = R"([{"text":"a","start":0.)" + std::string(330, '0') + R"(1,"end":2}])";
  for (const char* near :
       {R"([{"text":"a","start":01,"end":2}])", R"([{"text":"a","start":1.,"end":2}])",
        R"([{"text":"a","start":.5,"end":2}])", R"([{"text":"a","start":1,"end":2},])",
        R"([{"text":"a","start":inf,"end":2}])", "[{\"text\":\"\xFF\",\"start\":1,\"end\":2}]",
        R"([{"text":"a","start":1,"end":2}] )", R"([{"text":"a","start":-0.5e+3,"end":1E2}])",
        R"([{"text":"a","start":-0.0,"end":9007199254740993.5}])",
        R"([{"text":"a","start":0.0000000000000000000001,"end":0.00000000000000000000001}])",
        R"([{"text":"a","start":1.00000000000000000000001,"end":12345678901234567890.5}])",
        R"([{"text":"a","start":9007199254740992.0,"end":4.35}])",
        "[{\"text\":\"more than eight \xC3\",\"start\":1,\"end\":2}]",
        "[{\"text\":\"more than eight\x01\",\"start\":1,\"end\":2}]", tiny.c_str()}) {
    auto fast = parse_words_json(near);
    auto full = parse_words_json(std::string("[ ") + (near + 1));
    EXPECT_EQ(bool(fast), bool(full)) << near;
    if (fast && full) {
      EXPECT_EQ(*fast, *full) << near;
    }
    EXPECT_EQ(read_all_times(near), fast ? std::optional(*fast) : std::nullopt) << near;
    expect_last_word_read_alike(near);
  }
}

// The last word in the written form is read without the others, as the
// full reader reads it; another form of it, and no words, give none.
TEST(WordsJson, ReadsTheLastWrittenWordAlone) {
  const struct {
    std::string json;
    std::optional<std::string> last;
  } cases[] = {
      {words_to_json({{" so", 1, 1.5}, {" spam,", 1.5, 2}}), " spam,"},
      {words_to_json({{"caf\xC3\xA9", 1, 2}}), "caf\xC3\xA9"},
      {words_to_json({{" a", 1, 2}, {"", 2, 2}}), ""},
      {words_to_json({{" a", 1, 2}, {"say \"x\"", 2, 3}}), std::nullopt},  // an escape: read in full
      {words_to_json({{"say \"x\"", 1, 2}, {" a", 2, 3}}), " a"},
      {"[]", std::nullopt},
      {R"([{"text":"a","start":1,"end":2},{"text":"b","start":2.5e1,"end":3}])", "b"},
      {R"([{"text":"a","start":1,"end":2}, {"text":"b","start":2,"end":3}])", std::nullopt},
      {R"([{"start":1,"end":2,"text":"a"}])", std::nullopt},
      {R"([["a",1,2]])", std::nullopt},
      {R"([{"end":2,"start":1,"text":"a"},{"text":"b","start":2,"end":3}])", "b"},  // the last in the form
      {R"([{"text":"a","start":1,"end":2},{"text":"b","start":2,"end":3,"x":1}])", std::nullopt},
      {R"([{"text":"a","start":1,"end":2,"x":[{"text":"b","start":2,"end":3}]}])", std::nullopt},
      {R"([{"text":"a","start":1,"end":2},{"text":"b","start":01,"end":3}])", std::nullopt},  // refused
      {R"([{"text":"a","start":1,"end":2},{"text":"b","start":2,"end":x}])", std::nullopt},
      {"[{\"text\":\"b\",\"start\":2,\"end\":3},{\"text\":\"\xFF\",\"start\":1,\"end\":2}]", std::nullopt},
      {R"([{"text":"a","start":1,"end":2},{"text":"b","start":2,"end":3}] )", std::nullopt},
      {R"([{"text":"a","start":1,"end":2},{"text":"b","start":2,"end":3})", std::nullopt},
      {R"({"text":"b","start":2,"end":3}])", std::nullopt},
      // Only the last word is checked.
      {R"([{"text":"a","start":01,"end":2},{"text":"b","start":2,"end":3}])", "b"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> last = last_written_word(c.json);
    EXPECT_EQ(last ? std::optional(std::string(*last)) : std::nullopt, c.last) << c.json;
    expect_last_word_read_alike(c.json);
  }
}

}  // namespace
}  // namespace wq
