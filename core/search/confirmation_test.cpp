#include "core/search/confirmation.h"

#include <gtest/gtest.h>

#include "core/search/testing/search_fixture.h"

namespace wq {
namespace {

using Runs = std::vector<std::pair<size_t, size_t>>;

TEST(Confirmation, PhraseWindowsDoNotOverlap) {
  EXPECT_EQ(phrase_windows({"ha", "ha", "ha"}, {"ha", "ha"}, false), (Runs{{0, 1}}));
  EXPECT_EQ(phrase_windows({"ha", "ha", "ha", "ha"}, {"ha", "ha"}, false), (Runs{{0, 1}, {2, 3}}));
  EXPECT_EQ(phrase_windows({"don't", "stop"}, {"t", "stop"}, false), (Runs{{0, 1}}));
  EXPECT_EQ(phrase_windows({"hello", "help", "hel", "he"}, {"hel"}, true), (Runs{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(phrase_windows({"hello", "help", "hel"}, {"hel"}, false), (Runs{{2, 2}}));
  EXPECT_EQ(phrase_windows({"a"}, {}, false), Runs{});
}

// A window of one VOD with every word loaded, built from a real library.
class WindowTest : public ::testing::Test {
 protected:
  SegmentWindow loaded() {
    SegmentWindow window(vod, 0);
    EXPECT_TRUE(load_window(window, library.rows.db(), -1000, 10000));
    EXPECT_TRUE(load_window_words(window, library.rows.db(), -1000, 10000));
    return window;
  }
  std::vector<std::pair<double, double>> confirmed(const QueryAlternative& alternative,
                                                   const AnchorTerm& anchor, double within = 20) {
    SegmentWindow window = loaded();
    std::vector<std::pair<double, double>> spans;
    for (size_t s = 0; s < window.segments.size(); ++s)
      for (const HitCandidate& hit :
           confirm_candidate(window, s, anchor, alternative, within, 0, window.segments.size()))
        spans.emplace_back(hit.hit.start, hit.hit.end);
    return spans;
  }

  testing::SearchLibrary library;
  int64_t vod = library.add_vod("v", "chan", 0);
};

using Spans = std::vector<std::pair<double, double>>;

QueryAlternative requiring(std::vector<std::vector<std::string>> phrases) {
  QueryAlternative alternative;
  for (auto& words : phrases) alternative.required.push_back({std::move(words), false});
  return alternative;
}

TEST_F(WindowTest, ChoosesTheTightestOccurrences) {
  library.add_line(vod, 10, "quick", 0.3);
  library.add_line(vod, 25, "fox", 0.3);
  library.add_line(vod, 31, "fox", 0.3);
  library.add_line(vod, 60, "fox", 0.3);
  library.add_line(vod, 70, "quick", 0.3);
  library.add_line(vod, 75, "fox", 0.3);
  // The quick at 10 takes the fox at 25 (the one at 31 is too far); the quick
  // at 70 takes the fox at 75 (5.3 s) over the one at 60 (10.3 s).
  EXPECT_EQ(confirmed(requiring({{"quick"}, {"fox"}}), {"quick", false}), (Spans{{10, 25.3}, {70, 75.3}}));
  // An occurrence ending exactly at the window's end counts.
  EXPECT_EQ(confirmed(requiring({{"quick"}, {"fox"}}), {"quick", false}, 15.3),
            (Spans{{10, 25.3}, {70, 75.3}}));
}

TEST_F(WindowTest, TiesKeepTheFirstWindowStart) {
  // Anchor b at 10: the a at 5 and the a at 15 give windows of equal span
  // (6 s); the earlier candidate start wins.
  library.add_line(vod, 5, "a", 1);
  library.add_line(vod, 10, "b", 1);
  library.add_line(vod, 15, "a", 1);
  EXPECT_EQ(confirmed(requiring({{"b"}, {"a"}}), {"b", false}, 10), (Spans{{5, 11}}));
  // A strictly tighter later window replaces it.
  library.add_line(vod, 13.9, "a", 1);
  EXPECT_EQ(confirmed(requiring({{"b"}, {"a"}}), {"b", false}, 10), (Spans{{10, 14.9}}));
}

TEST_F(WindowTest, ExcludedPhrasesVetoNearbyHits) {
  library.add_line(vod, 100, "cat cat", 1);
  library.add_line(vod, 90, "dog", 0.9);  // ends at 90.9: outside [91, 111]
  library.add_line(vod, 200, "cat", 1);
  library.add_line(vod, 205, "big", 1);
  library.add_line(vod, 206, "dog", 1);  // the excluded phrase runs across two lines
  QueryAlternative alternative = requiring({{"cat", "cat"}});
  alternative.excluded.push_back({{"dog"}, false});
  EXPECT_EQ(confirmed(alternative, {"cat", false}), (Spans{{100, 102}, {100, 102}}));
  library.add_line(vod, 110.5, "dog", 1);
  EXPECT_EQ(confirmed(alternative, {"cat", false}), Spans{});

  QueryAlternative near_phrase = requiring({{"cat"}});
  near_phrase.excluded.push_back({{"big", "dog"}, false});
  SegmentWindow window = loaded();
  EXPECT_TRUE(excluded_near(window, near_phrase.excluded, 200, 201, 20));
  EXPECT_FALSE(excluded_near(window, near_phrase.excluded, 100, 101, 20));
}

TEST(Confirmation, FlushDropsReusedWordsAndMergesSameLines) {
  auto candidate = [](double start, double end, int64_t first_line, int64_t last_line,
                      std::vector<UsedWord> used, MarkedWords marked) {
    HitCandidate c;
    c.used = std::move(used);
    c.hit.start = start;
    c.hit.end = end;
    c.hit.lines = {{first_line, {}}, {last_line, {}}};
    c.hit.marked = std::move(marked);
    return c;
  };
  std::vector<HitCandidate> pending;
  pending.push_back(candidate(10, 13, 1, 2, {{1, 0}, {2, 0}}, {{0, 0}, {1, 0}}));  // span 3.0, shares (1, 0)
  pending.push_back(candidate(10, 11.5, 1, 1, {{1, 0}, {1, 1}}, {{0, 0}, {0, 1}}));
  pending.push_back(candidate(20, 21, 3, 3, {{3, 0}}, {{0, 0}}));
  pending.push_back(candidate(19, 22, 3, 3, {{3, 4}}, {{0, 4}}));  // same lines: merged
  FlushState state;
  std::vector<FoundHit> output;
  flush_candidates(pending, state, output);
  EXPECT_TRUE(pending.empty());
  // Shortest first: the 1.0 s hit, merged with the later one over the same
  // line; then the 1.5 s hit; the 3.0 s hit reused a word and is gone.
  ASSERT_EQ(output.size(), 2u);
  EXPECT_EQ(std::pair(output[0].start, output[0].end), std::pair(19.0, 22.0));
  EXPECT_EQ(output[0].marked, (MarkedWords{{0, 0}, {0, 4}}));
  EXPECT_EQ(std::pair(output[1].start, output[1].end), std::pair(10.0, 11.5));

  // A later flush of the same VOD still sees the words used before.
  pending.push_back(candidate(30, 31, 1, 1, {{1, 1}}, {{0, 1}}));
  flush_candidates(pending, state, output);
  EXPECT_EQ(output.size(), 2u);
}

}  // namespace
}  // namespace wq
