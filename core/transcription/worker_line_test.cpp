/*
 * Runs parse_worker_line over a table of readable lines, comparing the end and word count, and
 * then over lines that must fail.
 */
#include "core/transcription/worker_line.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

TEST(WorkerLine, ReadsBatchesAndRefusesWhatIsNotOne) {
  // The null end row still expects one word: the words are parsed whether or not an end comes with
  // them.
  const struct {
    const char* line;
    std::optional<double> end;
    std::size_t words;
  } readable[] = {
      {R"({"words":[{"start":1,"end":1.5,"text":"hi"}],"end":30})", 30.0, 1},
      {R"(  {"end":2.5,"words":[],"engine":"x"}  )", 2.5, 0},
      {R"({"end":null,"words":[{"start":1,"end":2,"text":"lost"}]})", std::nullopt, 1},
      {R"({"words":[]})", std::nullopt, 0},
      {R"({"end":4})", 4.0, 0},
  };
  for (const auto& c : readable) {
    auto parsed = parse_worker_line(c.line);
    ASSERT_TRUE(parsed) << c.line << ": " << parsed.error().text();
    EXPECT_EQ(parsed->end, c.end) << c.line;
    EXPECT_EQ(parsed->words.size(), c.words) << c.line;
  }
  // The last line repeats a key inside a word, showing that duplicates are refused in nested
  // objects as well as at the top.
  for (const char* line : {"", "   ", "garbage", R"({"end":1} x)", R"({"words":[],"words":[],"end":1})",
                           R"([1,2])", R"({"end":"1"})", R"({"words":[{"start":1,"end":2}],"end":3})",
                           R"({"words":[{"start":1,"end":2,"text":"a","text":"b"}],"end":3})"})
    EXPECT_FALSE(parse_worker_line(line)) << line;
}

}  // namespace
}  // namespace wq
