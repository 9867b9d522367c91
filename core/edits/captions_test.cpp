/*
 * Tests caption lines just inside and just outside the length, comma, pause and span limits, then
 * the lingering ends and the separation of segments. The helpers build evenly timed words, wrap
 * them in a segment and join the resulting texts with "|", so each line break shows up as a bar in
 * one string.
 */
#include "core/edits/captions.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

// Words of the given texts, each `length` seconds long and `gap` apart,
// from `start` on.
std::vector<Word> words(const std::vector<std::string>& texts, double start = 0, double length = 0.4,
                        double gap = 0.1) {
  // With the default timing, words run from 0 to 0.4, 0.5 to 0.9 and so on. The gap of 0.1 is far
  // below the pause limit, so short lists break only on length and punctuation.
  std::vector<Word> list;
  for (const std::string& text : texts) {
    list.push_back({text, start, start + length});
    start += length + gap;
  }
  return list;
}

// Takes the times from the first and last word and leaves the segment's own text empty, as it is
// only used when there are no words.
SegmentWords segment(std::vector<Word> list) {
  SegmentWords made;
  made.start = list.empty() ? 0 : list.front().start;
  made.end = list.empty() ? 0 : list.back().end;
  made.words = std::move(list);
  return made;
}

// The captions' texts joined by "|".
std::string texts(const std::vector<Caption>& captions) {
  std::string joined;
  for (const Caption& caption : captions) joined += (joined.empty() ? "" : "|") + caption.text;
  return joined;
}

TEST(CaptionLines, LinesBreakAtLengthPausesSpansAndPunctuation) {
  const std::string w36(36, 'a');  // with " bbbb,": a line of 42 characters
  const std::string w35(35, 'a');  // 41
  const std::string w80(80, 'x');
  struct Case {
    const char* name;
    std::vector<Word> words;
    std::string expected;
  };
  // The pause cases measure from one word's end to the next one's start. The span cases measure
  // from the line's first start to the next word's end: 16.0 - 10 is exactly 6 and joins, 16.01
  // splits. An empty word adds no character but still gets its joining space, hence the leading
  // space in " x.".
  const std::vector<Case> cases = {
      {"comma then stop", words({"hello,", "world."}), "hello, world."},
      {"comma at 42 closes", words({w36, "bbbb,", "next"}), w36 + " bbbb,|next"},
      {"comma at 41 stays", words({w35, "bbbb,", "next"}), w35 + " bbbb, next"},
      {"85 characters split", words({w80, "cccc"}), w80 + "|cccc"},
      {"84 characters join", words({w80, "ccc"}), w80 + " ccc"},
      {"pause of 1.0 s joins", {{"a", 0, 1}, {"b", 2.0, 2.5}}, "a b"},
      {"pause of 1.01 s splits", {{"a", 0, 1}, {"b", 2.01, 2.5}}, "a|b"},
      {"span of 6.0 s joins", {{"a", 10, 11}, {"b", 11.5, 16.0}}, "a b"},
      {"span of 6.01 s splits", {{"a", 10, 11}, {"b", 11.5, 16.01}}, "a|b"},
      {"ellipsis closes", words({"so\u2026", "then"}), "so\u2026|then"},
      {"an empty word counts one", words({"", "x."}), " x."},
      {"a long word stands alone", words({std::string(90, 'z'), "y"}), std::string(90, 'z') + "|y"},
  };
  // Each case is a single segment, so a bar can only come from a break inside it.
  for (const Case& c : cases) EXPECT_EQ(texts(caption_lines({segment(c.words)})), c.expected) << c.name;
}

TEST(CaptionLines, EndsLingerUntilTheNextCaption) {
  const auto made = caption_lines({segment(words({"hello,", "world."}))});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_DOUBLE_EQ(made[0].start, 0.0);
  // The last word ends at 0.9, and with no caption after it the full 0.6 is added.
  EXPECT_DOUBLE_EQ(made[0].end, 1.5);

  // Only the second caption's start varies, while the first always runs from 1.0 to 2.0. A start
  // of 1.5 cuts the first below its own word's end; the second is last and so ends at 3.0 + 0.6.
  auto ends = [](double next_start) {
    const auto captions = caption_lines({segment({{"A.", 1.0, 2.0}}), segment({{"B.", next_start, 3.0}})});
    return std::pair(captions[0].end, captions[1].end);
  };
  EXPECT_DOUBLE_EQ(ends(2.3).first, 2.3);
  EXPECT_DOUBLE_EQ(ends(2.3).second, 3.6);
  EXPECT_DOUBLE_EQ(ends(1.5).first, 1.5);
  EXPECT_DOUBLE_EQ(ends(0.5).first, 1.0);
}

TEST(CaptionLines, SegmentsNeverShareACaption) {
  SegmentWords bare;
  bare.start = 5;
  bare.end = 6;
  bare.text = "  as stored ";
  // "in the" ends without punctuation or a long pause, so only the end of its segment closes it.
  // The bare segment's text is copied with its spaces.
  const auto made = caption_lines({segment(words({"in", "the"})), bare, segment(words({"middle."}, 7))});
  EXPECT_EQ(texts(made), "in the|  as stored |middle.");
  EXPECT_DOUBLE_EQ(made[1].start, 5);
  // 6 + 0.6 stays below the next caption's start at 7, so nothing cuts it.
  EXPECT_DOUBLE_EQ(made[1].end, 6.6);
  EXPECT_EQ(captions_json(made)[1].dump(), R"({"start":5.0,"end":6.6,"text":"  as stored "})");
}

}  // namespace
}  // namespace wq
