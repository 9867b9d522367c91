/*
 * Checks where LineBuilder cuts lines and what a finished line holds. The first test feeds a table
 * of words and gaps through group and compares word counts; the second adds words directly and
 * looks at the joined text, the times and the emptied builder.
 */
#include "core/transcripts/transcript_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace wq {
namespace {

// Words one after another, each 0.4 s long and 0.1 s after the last unless
// the gap says otherwise; answers the word counts of the finished lines and
// of what is still pending.
std::pair<std::vector<std::size_t>, std::size_t> group(
    const std::vector<std::pair<std::string, double>>& words) {
  LineBuilder builder;
  std::vector<NewSegment> finished;
  double at = 0;
  for (const auto& [text, gap] : words) {
    // The gap counts from the previous word's end: with gaps 0 and 1.51, the second word starts at
    // 1.91, after an end at 0.4.
    at += gap;
    builder.add(Word{text, at, at + 0.4}, finished);
    at += 0.4;
  }
  std::vector<std::size_t> counts;
  for (const NewSegment& line : finished) counts.push_back(line.words.size());
  // Whatever add did not finish is taken out here, so its size is the pending count.
  const auto rest = builder.make_line();
  return {counts, rest ? rest->words.size() : 0};
}

TEST(TranscriptLines, LinesEndAtPausesSentenceEndsAndFortyWords) {
  std::vector<std::pair<std::string, double>> forty_one;
  // The 40th word closes a line, which leaves the 41st pending.
  for (int i = 0; i < 41; ++i) forty_one.push_back({"w", 0.1});
  const struct {
    const char* name;
    std::vector<std::pair<std::string, double>> words;
    std::vector<std::size_t> lines;
    std::size_t pending;
  } cases[] = {
      {"a gap of exactly 1.5 s", {{"a", 0}, {"b", 1.5}}, {}, 2},
      {"a gap of 1.51 s", {{"a", 0}, {"b", 1.51}}, {1}, 1},
      {"full stop as second word", {{"a", 0}, {"b.", 0.1}, {"c", 0.1}}, {}, 3},
      {"full stop as third word", {{"a", 0}, {"b", 0.1}, {"c.", 0.1}, {"d", 0.1}}, {3}, 1},
      {"question and exclamation",
       {{"a", 0}, {"b", 0.1}, {"c?", 0.1}, {"d", 0.1}, {"e", 0.1}, {"f!", 0.1}},
       {3, 3},
       0},
      {"ellipsis", {{"a", 0}, {"b", 0.1}, {"c\u2026", 0.1}}, {3}, 0},
      {"quote after the stop", {{"a", 0}, {"b", 0.1}, {"c.\"", 0.1}, {"d)", 0.1}}, {}, 4},
      {"forty words", forty_one, {40}, 1},
  };
  for (const auto& c : cases) {
    const auto [lines, pending] = group(c.words);
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(pending, c.pending) << c.name;
  }
}

TEST(TranscriptLines, ALineJoinsItsWordsAndSpansThem) {
  LineBuilder builder;
  std::vector<NewSegment> finished;
  EXPECT_FALSE(builder.pending_start());
  builder.add({"Hello", 1.0, 1.5}, finished);
  // An empty word still counts towards the three-word minimum, so "there." ends the line, and it
  // gets its own separator, hence the two spaces expected below.
  builder.add({"", 1.6, 1.7}, finished);
  builder.add({"there.", 1.8, 2.25}, finished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].text, "Hello  there.");
  EXPECT_EQ(std::pair(finished[0].start, finished[0].end), std::pair(1.0, 2.25));
  // Finishing the line emptied the builder, so nothing is left to make.
  EXPECT_FALSE(builder.make_line());
}

}  // namespace
}  // namespace wq
