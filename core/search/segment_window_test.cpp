#include "core/search/segment_window.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/search/testing/search_fixture.h"

namespace wq {
namespace {

std::vector<double> starts(const SegmentWindow& window) {
  std::vector<double> list;
  for (const LoadedSegment& segment : window.segments) list.push_back(segment.start);
  return list;
}

TEST(SegmentWindow, LoadsForwardAndRebuildsBehind) {
  testing::SearchLibrary library;
  const int64_t vod = library.add_vod("v", "chan", 0);
  for (double start : {90.0, 98.0, 110.0, 125.0, 130.0, 140.0, 155.0, 170.0, 410.0, 700.0})
    library.add_line(vod, start, "a b c d", 1.0);
  LibraryDb& db = library.rows.db();

  SegmentWindow window(vod, 0);
  ASSERT_TRUE(load_window(window, db, 100, 130));
  // Begins with the line under way at 100, ends with the last one starting by 130.
  EXPECT_EQ(starts(window), (std::vector<double>{98, 110, 125, 130}));
  window.excluded_cache = {{ExcludedOccurrence{}}};
  window.cache_to = 2;

  // Growing, it reads on four minutes past what is asked, but not to 410.
  ASSERT_TRUE(load_window(window, db, 120, 160));
  EXPECT_EQ(starts(window), (std::vector<double>{98, 110, 125, 130, 140, 155, 170}));
  EXPECT_EQ(window.cache_to, 2u);  // extended: the excluded cache stays

  ASSERT_TRUE(load_window(window, db, 690, 720));
  EXPECT_EQ(starts(window), (std::vector<double>{410, 700}));
  EXPECT_TRUE(window.excluded_cache.empty());
  EXPECT_EQ(window.cache_to, 0u);
}

TEST(SegmentWindow, ReadsAVodsLinesInBatches) {
  testing::SearchLibrary library;
  const int64_t vod = library.add_vod("v", "chan", 0);
  const int64_t other = library.add_vod("w", "chan", 0);
  library.add_line(other, 1, "elsewhere", 1.0);
  // Seventy lines, three of them starting at once where a batch may end.
  std::vector<double> expected;
  for (int i = 0; i < 70; ++i) expected.push_back(i >= 30 && i <= 32 ? 30.0 : i);
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) library.add_line(vod, *it, "a b", 1.0);
  LibraryDb& db = library.rows.db();

  SegmentWindow window(vod, 0);
  ASSERT_EQ(read_next_lines(window, db), true);
  ASSERT_LT(window.segments.size(), expected.size());
  // A window grown the usual way carries on after the last line read.
  EXPECT_LT(window.loaded_to, window.segments.back().start);
  ASSERT_TRUE(load_window(window, db, 0, window.segments.back().start));
  for (;;) {
    auto read = read_next_lines(window, db);
    ASSERT_TRUE(read);
    if (!*read) break;
  }
  EXPECT_EQ(starts(window), expected);
  for (size_t i = 1; i < window.segments.size(); ++i)
    EXPECT_LT(std::pair(window.segments[i - 1].start, window.segments[i - 1].id),
              std::pair(window.segments[i].start, window.segments[i].id));
  ASSERT_TRUE(load_window_words(window, db, 0, 100));
  EXPECT_EQ(window.segments.back().words.size(), 2u);
  EXPECT_EQ(window.loaded_to, std::numeric_limits<double>::infinity());
}

TEST(SegmentWindow, ReadsAndFoldsWordsOnce) {
  testing::SearchLibrary library;
  const int64_t vod = library.add_vod("v", "chan", 0);
  library.rows.exec(
      "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 5, 9, ' hello   world ', '[]')",
      vod);
  const int64_t spoken = library.add_line(vod, 10, "Don't ... go");
  LibraryDb& db = library.rows.db();

  SegmentWindow window(vod, 0);
  ASSERT_TRUE(load_window(window, db, 0, 20));
  ASSERT_TRUE(load_window_words(window, db, 0, 20));
  ASSERT_EQ(window.segments.size(), 2u);
  EXPECT_EQ(window.segments[0].words, (std::vector<Word>{{"hello", 5, 9}, {"world", 5, 9}}));
  std::vector<std::pair<std::string, size_t>> tokens;
  for (const SegmentToken& token : window.segments[1].tokens) tokens.emplace_back(token.text, token.word);
  EXPECT_EQ(tokens, (std::vector<std::pair<std::string, size_t>>{{"don", 0}, {"t", 0}, {"go", 2}}));
  EXPECT_EQ(window.words_loaded_to, 2u);

  // Loaded words are not read again: the row may even be gone.
  library.rows.exec("DELETE FROM segments WHERE id = ?1", spoken);
  EXPECT_TRUE(load_segment_words(window.segments[1], db));
}

TEST(SegmentWindow, LeftTimesAreReadWhenAskedFor) {
  testing::SearchLibrary library;
  const int64_t vod = library.add_vod("v", "chan", 0);
  library.add_line(vod, 10.1, "one two three", 0.7);
  LibraryDb& db = library.rows.db();
  SegmentWindow read(vod, 0), left(vod, 0);
  left.leave_times = true;
  for (SegmentWindow* window : {&read, &left}) {
    ASSERT_TRUE(load_window(*window, db, 0, 20));
    ASSERT_TRUE(load_window_words(*window, db, 0, 20));
  }
  const LoadedSegment& line = left.segments.at(0);
  EXPECT_EQ(line.time_at.size(), 3u);
  EXPECT_EQ(timed_word(line, 1), read.segments.at(0).words.at(1));
  EXPECT_EQ(timed_words(line), read.segments.at(0).words);
  EXPECT_TRUE(read.segments.at(0).time_at.empty());
}

TEST(SegmentWindow, RefusesWordsThatAreNoWordList) {
  testing::SearchLibrary library;
  const int64_t vod = library.add_vod("v", "chan", 0);
  // Words that are not UTF-8, in the written form and in another; times
  // that are no numbers, in words whose times no search would read.
  for (const char* words :
       {"[1, 2]", "[] trailing", "[{\"text\":\"\xFF\",\"start\":0,\"end\":1}]",
        "[ {\"text\":\"a\xC3\",\"start\":0,\"end\":1}]",
        "[{\"text\":\"x\",\"start\":0,\"end\":1},{\"text\":\"y\",\"start\":1.,\"end\":2}]",
        "[{\"text\":\"x\",\"start\":0,\"end\":1},{\"text\":\"y\",\"start\":1,\"end\":02}]",
        "[{\"text\":\"x\",\"start\":0,\"end\":1},{\"text\":\"y\",\"start\":1,\"end\":1e999}]",
        "[{\"text\":\"x\",\"start\":0,\"end\":1},{\"text\":\"y\",\"start\":1,\"end\":2x}]"}) {
    library.rows.exec("DELETE FROM segments");
    library.rows.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, 'x', ?2)",
                      vod, words);
    for (const bool leave_times : {false, true}) {
      SegmentWindow window(vod, 0);
      window.leave_times = leave_times;
      ASSERT_TRUE(load_window(window, library.rows.db(), 0, 1));
      EXPECT_FALSE(load_window_words(window, library.rows.db(), 0, 1)) << words;
    }
  }
}

TEST(SegmentWindow, KnowsLinesWithoutLettersOrDigits) {
  struct Case {
    const char* text;
    bool alphanumeric;
  };
  const Case cases[] = {{"[music]", true}, {"...", false}, {"\xE2\x99\xAA\xE2\x99\xAB", false}, {"42", true}};
  for (const Case& c : cases)
    EXPECT_EQ(new_loaded_segment(1, 0, 1, c.text, std::nullopt).alphanumeric, c.alphanumeric) << c.text;
}

TEST(SegmentWindow, LoadsTheWordsOrTheTextCutWhenThereAreNone) {
  testing::SearchLibrary library;
  using Texts = std::vector<std::string>;
  struct Case {
    const char* words;
    Texts texts;
  };
  const Case cases[] = {
      {"[]", {"well", "then"}},
      {" [ ]", {"well", "then"}},
      {R"([{"text":" hi","start":1.5,"end":2}])", {" hi"}},
      {R"([{"end":2,"start":1.5,"text":" hi"},{"text":" yo","start":2,"end":3}])", {" hi", " yo"}},
      {R"([[" hi",1.5,2]])", {" hi"}},
  };
  for (const Case& c : cases) {
    for (const bool leave_times : {false, true}) {
      LoadedSegment segment = new_loaded_segment(7, 1, 3, "well then", std::string(c.words));
      ASSERT_FALSE(segment.words_loaded());
      ASSERT_TRUE(load_segment_words(segment, library.rows.db(), leave_times)) << c.words;
      EXPECT_TRUE(segment.words_loaded());
      EXPECT_FALSE(segment.text.has_value());
      Texts texts;
      for (const Word& word : timed_words(segment)) texts.push_back(word.text);
      EXPECT_EQ(texts, c.texts) << c.words;
      if (c.texts.front() == "well") {
        EXPECT_EQ(timed_word(segment, 1).end, 3) << c.words;
      }
    }
  }
}

// Lines need not end in the order they start: a line with no words may end
// before a longer one that starts with it or earlier. The lines overlapping
// a time begin at the first that ends at or after it, wherever the window's
// later lines end, however the window was read.
TEST(SegmentWindow, OverlappingLinesBeginAtTheFirstEndingInTime) {
  testing::SearchLibrary library;
  const int64_t vod = library.add_vod("v", "chan", 0);
  library.add_line(vod, 5, "a b c");  // ends at 6.5
  library.add_line(vod, 5, "");       // ends at 5.5
  library.add_line(vod, 6.5, "d");    // ends at 7
  library.add_line(vod, 6.5, "e f");  // ends at 7.5
  library.add_line(vod, 7, "g", 0);   // ends at 7
  LibraryDb& db = library.rows.db();
  const struct {
    double from, to;
    size_t first, end;
  } cases[] = {{4, 8, 0, 5}, {5.8, 8.2, 0, 5}, {6.6, 8, 2, 5}, {7.2, 8, 3, 5}, {5.8, 6.5, 0, 4}};
  for (const bool grown : {false, true}) {
    SegmentWindow window(vod, 0);
    ASSERT_TRUE(load_window(window, db, 5, grown ? 5 : 8));
    if (grown) {
      ASSERT_TRUE(load_window(window, db, 5, 8));
    }
    ASSERT_EQ(starts(window), (std::vector<double>{5, 5, 6.5, 6.5, 7}));
    for (const auto& c : cases)
      EXPECT_EQ(overlapping_segments(window, c.from, c.to), std::pair(c.first, c.end))
          << c.from << " " << c.to << (grown ? " grown" : "");
  }
}

}  // namespace
}  // namespace wq
