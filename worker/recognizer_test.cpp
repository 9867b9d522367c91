/*
 * Feeds hand-made engine results to words_of_result and compares the words with a table, so no
 * model is loaded. The helper turns a list of tokens into the parallel arrays that the engine's
 * result struct points to.
 */
#include "worker/recognizer.h"

#include <gtest/gtest.h>

#include "worker/sherpa_onnx_api.h"

namespace wq {
namespace {

struct Token {
  const char* text;
  float start;
  float duration;  // < 0: the result carries no durations
};

std::vector<Word> words_of(std::vector<Token> tokens, double length) {
  // The result only points into these vectors, so they have to stay alive and unchanged until
  // words_of_result returns.
  std::vector<const char*> texts;
  std::vector<float> starts, durations;
  for (const auto& token : tokens) {
    texts.push_back(token.text);
    starts.push_back(token.start);
    durations.push_back(token.duration);
  }
  // Zeroed, so the members not set below are null or 0.
  sherpa::OfflineRecognizerResult result{};
  result.count = static_cast<int32_t>(tokens.size());
  result.tokens_arr = texts.data();
  result.timestamps = starts.data();
  // The first token decides for the whole list: a negative duration there makes the array null, as
  // when a model gives no durations. An empty list is checked first, since it has no first token.
  result.durations = !tokens.empty() && tokens[0].duration < 0 ? nullptr : durations.data();
  return words_of_result(result, length);
}

// In the first case "Hel", "lo" and "," end at 0.08, 0.24 and 0.32, so "Hello," runs from 0.0 to
// 0.32; the marked "world" then starts its own word at 0.64 and ends at 0.64 + 0.32 = 0.96.
TEST(RecognizerTest, TokensJoinIntoWords) {
  struct Case {
    const char* name;
    std::vector<Token> tokens;
    double length;
    std::vector<Word> words;
  } cases[] = {
      {"word marks and pieces",
       {{"\u2581Hel", 0.0f, 0.08f}, {"lo", 0.08f, 0.16f}, {",", 0.24f, 0.08f}, {"\u2581world", 0.64f, 0.32f}},
       5,
       {{"Hello,", 0.0, 0.32}, {"world", 0.64, 0.96}}},
      {"marks turned into spaces",
       {{" wren", 0.0f, 0.32f}, {" wren", 0.32f, 0.32f}},
       5,
       {{"wren", 0.0, 0.32}, {"wren", 0.32, 0.64}}},
      {"no durations: a word ends where the next token begins, the last at the end",
       {{"\u2581a", 1.0f, -1}, {"\u2581b", 1.5f, -1}},
       2.5,
       {{"a", 1.0, 1.5}, {"b", 1.5, 2.5}}},
      {"a first token without a mark still begins a word",
       {{"ab", 0.5f, 0.1f}, {"c", 0.6f, 0.1f}},
       5,
       {{"abc", 0.5, 0.7}}},
      {"a bare mark joins the next piece",
       {{"\u2581", 0.5f, 0.1f}, {"x", 0.6f, 0.1f}, {"\u2581", 0.9f, 0.1f}},
       5,
       {{"x", 0.5, 0.7}}},
      {"words in the padding past the window are dropped, ends kept within it",
       {{"\u2581in", 0.8f, 0.32f}, {"\u2581out", 1.0f, 0.32f}},
       1.0,
       {{"in", 0.8, 1.0}}},
      {"nothing", {}, 5, {}},
  };
  for (const auto& c : cases) {
    const auto words = words_of(c.tokens, c.length);
    // Must stop the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(words.size(), c.words.size()) << c.name;
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].text, c.words[i].text) << c.name;
      // The times start as floats and are widened to double, so 0.32f is not exactly 0.32 and
      // needs a tolerance.
      EXPECT_NEAR(words[i].start, c.words[i].start, 1e-6) << c.name;
      EXPECT_NEAR(words[i].end, c.words[i].end, 1e-6) << c.name;
    }
  }
}

}  // namespace
}  // namespace wq
