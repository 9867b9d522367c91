/*
 * Checks that storing a batch swaps the lines of a time range, moves the stretch's mark and keeps
 * the stored line edges in step, as one unit. The tests work on a real library with a stretch of
 * id 4 and read the tables back afterwards. They also make a batch fail, to show that nothing of
 * it stays.
 */
#include "core/transcripts/replace_segments.h"

#include <gtest/gtest.h>

#include "core/store/testing/segment_edges_check.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using testing::RowLibrary;

std::vector<double> starts(RowLibrary& library, int64_t vod) {
  std::vector<double> found;
  auto statement = library.conn().prepare("SELECT start FROM segments WHERE vod_id = ?1 ORDER BY start");
  EXPECT_TRUE(statement->bind_all(vod));
  while (statement->step().value()) found.push_back(statement->column_double(0));
  return found;
}

// Only a line's start decides. The line at 25 runs to 35, into the range, and stays; the one at 60
// stays as well when the range ends at 60, because the end is exclusive.
TEST(ReplaceSegments, ReplacesTheLinesThatBeginInTheRange) {
  const struct {
    double start;
    std::optional<double> end;
    std::vector<double> left;
  } cases[] = {
      {30, 60.0, {25, 60, 90}},
      {30, std::nullopt, {25}},
  };
  for (const auto& c : cases) {
    RowLibrary library;
    const int64_t vod = library.add_vod("1");
    // The row must exist for the mark to be seen: the batch only updates it and doesn't create it.
    library.exec("INSERT INTO stretches (id, vod_id, start, status) VALUES (4, ?1, 0, 'transcribing')", vod);
    for (double start : {25.0, 30.0, 59.0, 60.0, 90.0})
      library.exec(
          "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?2 + 10, 'x', '[]')", vod,
          start);
    auto removed = replace_segments(library.db(), vod, 4, c.start, c.end, {}, 45.5);
    ASSERT_TRUE(removed);
    // Five lines are stored, so the first case removes two (30 and 59) and the open-ended one
    // four.
    EXPECT_EQ(*removed, 5 - c.left.size());
    EXPECT_EQ(starts(library, vod), c.left);
    EXPECT_EQ(get_stretch(library.db(), 4).value()->reached, 45.5);
  }
}

// Batches of a transcription, a stretch transcribed again and one emptied:
// after each, every line has its edges as the lines stand, none left to make.
TEST(ReplaceSegments, EveryLineHasItsEdgesAfterEachBatch) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  library.exec("INSERT INTO stretches (id, vod_id, start, status) VALUES (4, ?1, 0, 'transcribing')", vod);
  // Makes a line of two words, each a second long, so one that starts at 8 ends at 10.
  const auto line = [](double start, const std::string& first, const std::string& last) {
    return NewSegment{first + " " + last,
                      {{first, start, start + 1}, {" " + last, start + 1, start + 2}},
                      start,
                      start + 2};
  };
  const struct {
    const char* what;
    double start;
    std::optional<double> end;
    std::vector<NewSegment> lines;
  } batches[] = {
      {"the first batch",
       0,
       10.0,
       {line(0, "Hello", "there"), line(3, "General", "Kenobi!"), line(6, "you", "are")}},
      {"the next batch", 10, std::nullopt, {line(10, "a", "bold"), line(13, "one", "...")}},
      {"the middle again", 3, 11.0, {line(3, "Ça", "va"), line(8, "très", "BIEN")}},
      {"a stretch emptied", 0, 4.0, {}},
  };
  // Checked after each batch and not just at the end, since a later one could cover up an edge
  // that an earlier one left stale.
  for (const auto& batch : batches) {
    SCOPED_TRACE(batch.what);
    ASSERT_TRUE(replace_segments(library.db(), vod, 4, batch.start, batch.end, batch.lines, 20));
    const testing::SegmentEdgesState state = testing::segment_edges_state(library.conn());
    EXPECT_EQ(state.stored, state.from_lines);
    EXPECT_TRUE(state.unstored.empty());
    EXPECT_TRUE(state.unmade.empty());
  }
  // Left in time order: "très BIEN" at 8, "one ..." at 13 ("a bold" at 10
  // went with the middle).
  EXPECT_EQ(testing::segment_edges_state(library.conn()).stored,
            (std::vector<std::string>{"5 1 13 15 1 10 bien", "7 1 8 10 0 - -"}));
}

// The second line has no text, no words and no length; it must be stored like the others, with an
// empty list for its words.
TEST(ReplaceSegments, StoresLinesWithTheirWordsAllOrNothing) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  library.exec("INSERT INTO stretches (id, vod_id, start, status) VALUES (4, ?1, 0, 'transcribing')", vod);
  const std::vector<NewSegment> lines = {
      {"hello there", {{"hello", 1, 1.5}, {"there", 1.6, 2}}, 1, 2},
      {"", {}, 3, 3},
  };
  ASSERT_TRUE(replace_segments(library.db(), vod, 4, 0, 10.0, lines, 10));
  auto row = library.conn().prepare(
      "SELECT text, words, speaker IS NULL FROM segments WHERE vod_id = ?1 ORDER BY start");
  ASSERT_TRUE(row->bind_all(vod));
  ASSERT_TRUE(row->step().value());
  EXPECT_EQ(row->column_text(0), "hello there");
  EXPECT_EQ(row->column_text(1),
            R"([{"text":"hello","start":1.0,"end":1.5},{"text":"there","start":1.6,"end":2.0}])");
  EXPECT_EQ(row->column_int64(2), 1);
  ASSERT_TRUE(row->step().value());
  EXPECT_EQ(row->column_text(1), "[]");
  // The search index follows the inserted lines without a separate step.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments_fts WHERE segments_fts MATCH 'hello'"), 1);

  // Inside a caller's transaction the batch refuses to start.
  ASSERT_TRUE(library.conn().execute("BEGIN"));
  // The batch can't open its own transaction here, and the caller's stays open, to be rolled back
  // below.
  EXPECT_FALSE(replace_segments(library.db(), vod, 4, 0, std::nullopt, {}, 20));
  ASSERT_TRUE(library.conn().execute("ROLLBACK"));
  // A failing insert leaves nothing of the batch behind.
  library.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON segments WHEN NEW.text = 'bad' BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  EXPECT_FALSE(replace_segments(library.db(), vod, 4, 0, std::nullopt, {{"bad", {}, 5, 6}}, 20));
  // The range from 0 on covers both stored lines, so they were deleted before the insert failed;
  // that both are back, and the mark is still 10 and not 20, shows the whole batch was undone.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments WHERE vod_id = ?1", vod), 2);
  EXPECT_EQ(get_stretch(library.db(), 4).value()->reached, 10);
}

}  // namespace
}  // namespace wq
