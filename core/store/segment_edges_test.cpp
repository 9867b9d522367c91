// The lines' edges a phrase search reads in place of the line before each
// line: the last written word's token as the search's own reading of the
// words takes it, and the stored rows as the lines stand after any write.

#include "core/store/segment_edges.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/fold_text.h"
#include "core/store/testing/segment_edges_check.h"
#include "core/store/testing/temp_library.h"
#include "core/transcripts/words_json.h"

namespace wq {
namespace {

using Strings = std::vector<std::string>;

// Each column's token, beside the last word the transcript search itself
// reads from it: a token is told only where that reading takes the word.
TEST(SegmentEdges, TheLastWrittenTokenIsTheFoldedLastWordOrNone) {
  const struct {
    const char* words;
    std::optional<std::string> token;
  } cases[] = {
      {R"([{"text":" Hello","start":0,"end":0.5},{"text":" World!","start":0.5,"end":1}])", "world"},
      {R"([{"text":" Café","start":0,"end":1}])", "cafe"},
      {R"([{"text":" ÉTÉ","start":-0.5,"end":10.25}])", "ete"},
      {R"([{"text":" rock'n'roll","start":0,"end":1}])", "roll"},
      {R"([{"text":" ...","start":0,"end":1}])", std::nullopt},
      {R"([])", std::nullopt},
      {R"([{"text":"say \"hi\"","start":0,"end":1}])", std::nullopt},
      {R"([{"text":"x","start":1e2,"end":300}])", std::nullopt},
      {R"([{"text":"x","start":"1","end":3}])", std::nullopt},
      {R"([{"text":"x","start":01,"end":3}])", std::nullopt},
      {R"([["x",0,1]])", std::nullopt},
      {R"([{"start":0,"text":"x","end":1}])", std::nullopt},
      {R"([{"text":"x","start":0,"end":1}] )", std::nullopt},
      {R"({"text":"x","start":0,"end":1}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(last_written_token(c.words), c.token);
    if (!c.token) continue;
    const std::optional<std::string_view> read = last_written_word(c.words);
    ASSERT_TRUE(read);
    EXPECT_EQ(fold_text(*read).back(), *c.token);
  }
}

int64_t add_vod(sql::Connection& conn, const std::string& platform_id) {
  EXPECT_TRUE(
      conn.run("INSERT INTO vods (id, platform, platform_id, url, title, status, added_at) VALUES ("
               "(SELECT max(next, (SELECT coalesce(max(id), 0) + 1 FROM vods)) FROM vod_ids), "
               "'twitch', ?1, 'https://example.test/v', 'title', 'queued', 0)",
               platform_id));
  return conn.last_insert_rowid();
}

// Words half a second each from the line's start.
std::string words_of(const std::string& text, double start) {
  std::vector<Word> words;
  for (const std::string& piece : split_at_white_space(text)) {
    words.push_back({" " + piece, start, start + 0.5});
    start += 0.5;
  }
  return words_to_json(words);
}

// After every kind of write of the lines, a stored row is what the lines
// give (a stale one is gone with the write), and once the writer makes the
// listed rows, every line has its row.
TEST(SegmentEdges, TheStoredRowsFollowEveryWriteOfTheLines) {
  testing::TempLibrary library;
  sql::Connection& conn = library.db.conn;
  const int64_t a = add_vod(conn, "a"), b = add_vod(conn, "b");
  const auto line = [&](int64_t vod, double start, const std::string& text) {
    EXPECT_TRUE(conn.run("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, ?2, ?3, ?4, ?5)",
                         vod, start, start + 1.5, text, words_of(text, start)));
    return conn.last_insert_rowid();
  };
  int64_t kenobi = 0, moved = 0;
  struct Step {
    const char* what;
    std::function<void()> write;
  };
  const std::vector<Step> steps = {
      {"lines in time order",
       [&] {
         line(a, 0, "Hello there");
         kenobi = line(a, 4, "General Kenobi!");
         line(a, 8, "...");
         line(a, 10, "you are");
       }},
      {"a line between two", [&] { line(a, 2, "Café CRÈME"); }},
      {"a line at another's start, after it by id", [&] { moved = line(a, 4, "bold one"); }},
      {"a line before all", [&] { line(a, -1, "first of all"); }},
      {"another VOD's lines",
       [&] {
         line(b, 0, "other stream");
         line(b, 1, "its second line");
       }},
      {"the words and text of a line changed",
       [&] {
         ASSERT_TRUE(conn.run("UPDATE segments SET text = 'General Grievous', words = ?2 WHERE id = ?1",
                              kenobi, words_of("General Grievous", 4)));
       }},
      {"a line's start moved past others",
       [&] { ASSERT_TRUE(conn.run("UPDATE segments SET start = 9, end = 9.5 WHERE id = ?1", moved)); }},
      {"a line moved to the other VOD",
       [&] { ASSERT_TRUE(conn.run("UPDATE segments SET vod_id = ?2 WHERE id = ?1", kenobi, b)); }},
      {"a line deleted",
       [&] { ASSERT_TRUE(conn.run("DELETE FROM segments WHERE vod_id = ?1 AND start = 2", a)); }},
      {"a stretch transcribed again in one transaction",
       [&] {
         ASSERT_TRUE(conn.execute("BEGIN"));
         ASSERT_TRUE(conn.run("DELETE FROM segments WHERE vod_id = ?1 AND start >= 0 AND start < 8", a));
         line(a, 1, "new words here");
         line(a, 3, "and then some");
         ASSERT_TRUE(conn.execute("COMMIT"));
       }},
      {"a VOD deleted with its lines", [&] { ASSERT_TRUE(conn.run("DELETE FROM vods WHERE id = ?1", b)); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    const testing::SegmentEdgesState written = testing::segment_edges_state(conn);
    EXPECT_EQ(written.stored, written.from_lines);
    EXPECT_EQ(written.unstored, written.unmade);
    ASSERT_TRUE(refresh_segment_edges(conn));
    const testing::SegmentEdgesState made = testing::segment_edges_state(conn);
    EXPECT_EQ(made.stored, made.from_lines);
    EXPECT_TRUE(made.unstored.empty());
    EXPECT_TRUE(made.unmade.empty());
  }
  // The worked case: VOD a as it ends up, by id; in time order 7, 10, 11, 3
  // (no token in "..."), 6, 4.
  EXPECT_EQ(testing::segment_edges_state(conn).stored,
            (Strings{"3 1 8 9.5 1 4.5 some", "4 1 10 11.5 1 9.5 one", "6 1 9 9.5 1 9.5 ", "7 1 -1 0.5 0 - -",
                     "10 1 1 2.5 1 0.5 all", "11 1 3 4.5 1 2.5 here"}));
}

}  // namespace
}  // namespace wq
