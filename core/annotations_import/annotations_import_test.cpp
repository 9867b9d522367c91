// Importing a parsed annotations file into a real library: what the VOD's
// rows become, the VODs an import may add and the ones it refuses, and an
// import that fails at any step leaving the library as it was.

#include "core/annotations_import/annotations_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/annotations/annotations_file.h"
#include "core/clips/testing/model_fixture.h"
#include "core/transcripts/words_json.h"

namespace wq {
namespace {

// Sets only the parts, not a separate text; the text column that the tests read back comes from
// them.
ChatMessage said(double time, const std::string& author, const std::string& text) {
  ChatMessage message;
  message.time = time;
  message.author = author;
  message.parts = {ChatPart::text_part(text)};
  return message;
}

// Goes through the real parser, so the tests import what a file on disk would give. Extra members
// are pasted into the JSON as they are, `members` at the top level and `source_members` inside the
// source, so each must begin with a comma. The base file has a length of 600, one line with two
// words and one chapter, "Intro", at 1.
AnnotationsFile file_of(const std::string& platform, const std::string& id, const std::string& members = "",
                        const std::string& source_members = "") {
  auto file = parse_annotations_bytes(R"({"format":"wrenquill-annotations","version":1,
    "source":{"platform":")" + platform +
                                      R"(","id":")" + id + R"(","duration":600)" + source_members +
                                      R"(},"transcript":{"segments":[{"start":1,"end":2,"text":"hello there",
    "words":[["hello",1,1.5],["there",1.5,2]]}]},"chapters":[{"start":1,"title":"Intro"}],"highlights":[],
    "cast":[],"activity":[])" + members +
                                      "}");
  EXPECT_TRUE(file) << file.error().text();
  // A parse failure is recorded and an empty file returned, so the test goes on to its own checks
  // instead of reading a missing value.
  return file.value_or(AnnotationsFile{});
}

// Each test starts from a fresh library that already holds one VOD, "v1". Importing a file for
// Twitch's "v1" therefore finds this VOD, and any other platform or id takes the path that adds
// one.
class AnnotationsImportTest : public ::testing::Test {
 protected:
  testing::ModelLibrary library;
  int64_t vod = library.add_vod("v1");

  // One text of a query's rows, "|" between columns and ";" between rows.
  std::string rows(const std::string& sql) { return rows_with(sql); }
  // Binds the values in order to ?1, ?2 and so on. A row of 1 and NULL reads "1|NULL;". A step
  // that fails ends the loop just as the last row does, so an error shows up as missing rows in
  // the comparison.
  template <typename... Values>
  std::string rows_with(const std::string& sql, const Values&... values) {
    auto statement = library.conn().prepare(sql);
    EXPECT_TRUE(statement) << statement.error().text();
    if (statement) {
      EXPECT_TRUE(statement->bind_all(values...));
    }
    std::string text;
    while (statement && statement->step().value_or(false)) {
      for (int k = 0; k < statement->column_count(); ++k)
        text += (k ? "|" : "") + (statement->column_is_null(k) ? "NULL" : statement->column_text(k));
      text += ";";
    }
    return text;
  }
  // What an import may change, for comparing before and after.
  std::string library_state() {
    // Joins the tables into one text, so a single comparison covers them. The VODs' ids are
    // included, which makes a VOD that was added and not rolled back show up.
    return rows("SELECT id, platform_id, duration FROM vods ORDER BY id") +
           rows("SELECT vod_id, start, end, text, words, speaker FROM segments ORDER BY id") +
           rows("SELECT vod_id, status, model FROM stretches ORDER BY id") +
           rows("SELECT clip_id, kind, at, text, source FROM marks ORDER BY id") +
           rows("SELECT vod_id, cast_members FROM vod_annotations") +
           rows("SELECT vod_id, text FROM chat ORDER BY id") + rows("SELECT id, chat FROM vods ORDER BY id");
  }
};

// Checks which lines are kept and how they are cleaned, and that the rows of an earlier transcript
// are gone.
TEST_F(AnnotationsImportTest, AFileReplacesTheTranscriptAndLeavesOneImportedStretch) {
  // An old line and an old done stretch of another model, both of which the import has to replace.
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, 'old line', '[]')",
               vod);
  library.exec(
      "INSERT INTO stretches (vod_id, start, status, progress, model) VALUES (?1, 0, 'done', 1, 'base')",
      vod);
  AnnotationsFile file = file_of("twitch", "v1");
  const double inf = std::numeric_limits<double>::infinity();
  // The first three lines are dropped for a negative start, an endless end and blank text. The
  // fourth ends before it starts, so it is stored as 4 to 4, with its text untrimmed and its blank
  // speaker as NULL. The fifth shows a speaker's name being trimmed.
  file.transcript.segments = {
      {-1, 2, "negative start", {}, std::nullopt},
      {1, inf, "endless", {}, std::nullopt},
      {2, 3, "   ", {}, std::nullopt},
      {4, 3.5, " kept as written ", {}, std::string("   ")},
      {5, 6, "spoken", {{"spoken", 5, 6}}, std::string(" Ann ")},
  };
  auto imported = store_annotations(library.db(), {vod, file, std::nullopt});
  ASSERT_TRUE(imported) << imported.error().text();
  EXPECT_EQ(imported->vod.id, vod);
  EXPECT_FALSE(imported->created);
  EXPECT_EQ(rows("SELECT start, end, text, words, speaker FROM segments ORDER BY id"),
            "4.0|4.0| kept as written |[]|NULL;"
            R"(5.0|6.0|spoken|[{"text":"spoken","start":5.0,"end":6.0}]|Ann;)");
  EXPECT_EQ(rows("SELECT start, end, status, progress, model FROM stretches"), "0.0|NULL|done|1.0|imported;");
  // The single mark comes from the base file's "Intro" chapter, which the replaced segments above
  // left in place.
  EXPECT_EQ(rows("SELECT kind, text, source, imported_as FROM marks"),
            "chapter|Intro|annotations|chapter 705600000;");
  EXPECT_EQ(rows("SELECT count(*) FROM vod_annotations"), "1;");
  // Searching shows that the full-text index followed the new rows.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments_fts WHERE segments_fts MATCH 'spoken'"), 1);
}

// Lines go into the library many to a statement: every line, in the file's
// order, with its own values, whatever the count, and each one findable.
TEST_F(AnnotationsImportTest, LongTranscriptsAreStoredLineForLine) {
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, 'old line', '[]')",
               vod);
  // Counts just below, at and just above 256, and one well beyond it. Each round imports over the
  // one before, so rows left from a longer or shorter transcript would show as well.
  for (const int count : {1, 255, 256, 257, 600}) {
    AnnotationsFile file = file_of("twitch", "v1");
    file.transcript.segments.clear();
    std::string expected;
    int kept = 0;
    for (int line = 0; line < count; ++line) {
      const double start = line * 2.5 + 0.125;
      const std::string tag = "line" + std::to_string(line);
      AnnotatedSegment segment{
          start,
          start + (line % 7 == 3 ? -1 : 2),
          tag + " says \"hé\" to everyone",
          {{tag, start, start + 0.5}, {" everyone", start + 0.5, start + 2}},
          line % 3 ? std::optional<std::string>(" P" + std::to_string(line % 4) + " ") : std::nullopt};
      // Scatters dropped lines among kept ones, so a mix-up between positions in the file and rows
      // inserted would show. With 600 lines, seven are dropped here and six by the next test,
      // which leaves 587. The last line of each count is not among them, as the search for it
      // below needs.
      if (line % 97 == 5) segment.start = -1;     // skipped
      if (line % 101 == 7) segment.text = " \t";  // skipped
      file.transcript.segments.push_back(segment);
      if (segment.start < 0 || segment.text == " \t") continue;
      ++kept;
      // The expected row is selected through SQLite too, so numbers are turned into text the same
      // way on both sides.
      expected +=
          rows_with("SELECT ?1, ?2, ?3, ?4, coalesce(?5, 'NULL')", start, std::max(segment.end, start),
                    segment.text, words_to_json(segment.words),
                    line % 3 ? std::optional<std::string>("P" + std::to_string(line % 4)) : std::nullopt);
    }
    // Chat is given each round as well, so the single chat row expected below also shows that the
    // previous round's was replaced.
    ASSERT_TRUE(store_annotations(library.db(), {vod, file, imported_chat_of({said(2, "b", "a chat line")})}))
        << count;
    EXPECT_EQ(rows("SELECT start, end, text, words, coalesce(speaker, 'NULL') FROM segments ORDER BY id"),
              expected)
        << count;
    // A command to the full-text index itself, which raises an error when it finds the index
    // inconsistent.
    library.exec("INSERT INTO segments_fts (segments_fts) VALUES ('integrity-check')");
    // Every kept line contains "everyone", so the number of matches must equal the number of lines
    // kept.
    EXPECT_EQ(library.scalar("SELECT count(*) FROM segments_fts WHERE segments_fts MATCH 'everyone'"), kept);
    // The search matches whole words, so "line25" doesn't find "line254" and exactly one row is
    // expected.
    const std::string last = "line" + std::to_string(count - 1);
    EXPECT_EQ(rows("SELECT s.text FROM segments_fts JOIN segments s ON s.id = segments_fts.rowid "
                   "WHERE segments_fts MATCH '" +
                   last + "'"),
              last + " says \"hé\" to everyone;");
    EXPECT_EQ(rows("SELECT time, author, text FROM chat"), "2.0|b|a chat line;");
  }
}

// Both files give the same length and recording time, but only "v2" has neither. "v1" keeps its
// 3600 and its 2020 start, while "v2" gets 600 and the time converted from +02:00 to UTC with its
// fraction dropped.
TEST_F(AnnotationsImportTest, AnExistingVodKeepsItsLengthAndStartAnEmptyOneIsFilled) {
  const int64_t empty = library.add_vod("v2", std::nullopt);
  library.exec("UPDATE vods SET started_at = '2020-01-01T00:00:00Z' WHERE id = ?1", vod);
  ASSERT_TRUE(store_annotations(
      library.db(),
      {vod, file_of("twitch", "v1", "", R"(,"recorded_at":"2024-05-01T20:00:00.4+02:00")"), {}}));
  ASSERT_TRUE(store_annotations(
      library.db(),
      {empty, file_of("twitch", "v2", "", R"(,"recorded_at":"2024-05-01T20:00:00.4+02:00")"), {}}));
  EXPECT_EQ(rows("SELECT platform_id, duration, started_at FROM vods ORDER BY id"),
            "v1|3600.0|2020-01-01T00:00:00Z;v2|600.0|2024-05-01T18:00:00Z;");
}

TEST_F(AnnotationsImportTest, VodsAnImportAddsOrRefuses) {
  struct Case {
    std::string platform, id, source_members, expected;  // the new VOD's facts, or "! " and the refusal
  };
  // The cases sit on the edges of the checks. "v123" loses its "v" in the link but keeps it in the
  // stored id, while "vid" has no digit after the "v" and is refused. A Kick id may end in a
  // capital F, and its channel is lower-cased only in the link. A missing and a blank Kick channel
  // get different refusals, and "YouTube" with capitals is not a known platform.
  const Case cases[] = {
      {"youtube", "dQw4w9WgXcQ", "",
       "youtube|dQw4w9WgXcQ|https://www.youtube.com/watch?v=dQw4w9WgXcQ|Untitled|NULL|NULL"},
      {"twitch", "v123", R"(,"title":"  A day  ","channel":" Chan ","recorded_at":"2024-05-01 not a time")",
       "twitch|v123|https://www.twitch.tv/videos/123|A day|Chan|2024-05-01"},
      {"twitch", "vid", "",
       "! The annotations file's VOD isn't one Twitch could have: its id or channel isn't the shape of "
       "Twitch's."},
      {"youtube", "short", "",
       "! The annotations file's VOD isn't one YouTube could have: its id or channel isn't the shape of "
       "YouTube's."},
      {"kick", "0a1b2c3d-0000-4000-8000-00000000000F", R"(,"channel":" Some_Chan ")",
       "kick|0a1b2c3d-0000-4000-8000-00000000000F|https://kick.com/some_chan/videos/"
       "0a1b2c3d-0000-4000-8000-00000000000F|Untitled|Some_Chan|NULL"},
      {"kick", "0a1b2c3d-0000-4000-8000-00000000000f", "",
       "! The annotations file doesn't say the Kick VOD's channel."},
      {"kick", "0a1b2c3d-0000-4000-8000-00000000000f", R"(,"channel":"  ")",
       "! The annotations file's VOD isn't one Kick could have: its id or channel isn't the shape of "
       "Kick's."},
      {"local", "x", "", "! Add the video file first, then import its annotations."},
      {"YouTube", "dQw4w9WgXcQ", "",
       "! Annotations can only add a YouTube, Twitch or Kick VOD, not one from YouTube: add the VOD first."},
  };
  for (const Case& c : cases) {
    // No VOD is asked about, as with a file from disk, so the file's source alone decides what is
    // added.
    auto imported =
        store_annotations(library.db(), {std::nullopt, file_of(c.platform, c.id, "", c.source_members), {}});
    std::string got;
    if (!imported) {
      got = "! " + imported.error().text();
    } else {
      EXPECT_TRUE(imported->created) << c.id;
      got = rows(
                "SELECT platform, platform_id, url, title, coalesce(channel, 'NULL'), coalesce(published, "
                "'NULL') "
                "FROM vods WHERE id = " +
                std::to_string(imported->vod.id))
                .substr(0);
      // Drops the ";" that ends the row, which the expected texts don't have.
      got.pop_back();
    }
    EXPECT_EQ(got, c.expected) << c.platform << " " << c.id;
  }
  // Importing the same file again finds the VOD it added.
  auto again = store_annotations(library.db(), {std::nullopt, file_of("youtube", "dQw4w9WgXcQ"), {}});
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->created);
}

// The paused stretch stays for all three refusals, so the messages also fix the order of the
// checks: the length and the VOD asked about are looked at before open stretches.
TEST_F(AnnotationsImportTest, RefusalsBeforeAnythingChanges) {
  library.exec("INSERT INTO stretches (vod_id, start, status, progress) VALUES (?1, 0, 'paused', 0.5)", vod);
  const std::string before = library_state();
  AnnotationsFile no_length = file_of("twitch", "v1");
  no_length.source.duration = 0;
  EXPECT_EQ(store_annotations(library.db(), {vod, no_length, {}}).error().text(),
            "The annotations file gives no length for its VOD.");
  // A paused stretch counts as open. This refusal comes from inside the transaction, after the VOD
  // was found, so the final comparison also covers the rollback.
  EXPECT_EQ(store_annotations(library.db(), {vod, file_of("twitch", "v1"), {}}).error().text(),
            "That VOD is being transcribed, or waits to be: stop that first, then import its annotations.");
  EXPECT_EQ(store_annotations(library.db(), {999, file_of("twitch", "v1"), {}}).error().text(),
            "That VOD is gone.");
  EXPECT_EQ(library_state(), before);
}

// A failure in any table the import writes rolls all of it back, a VOD it
// would have added included.
TEST_F(AnnotationsImportTest, AFailureAtAnyStepLeavesTheLibraryAsItWas) {
  // Existing rows of each kind, so that a rollback has an old line, an old chat message and a mark
  // to bring back, not just empty tables.
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 0, 1, 'old line', '[]')",
               vod);
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 1, 'a', 'old chat', '[]')",
               vod);
  library.mark(library.whole_of(vod), vod, "chapter", 3, std::nullopt, "mine");
  const ChatMessage fresh_chat = said(2, "b", "new");
  // The tables stand in the order the import writes them, so each round fails later and has more
  // work to roll back. Failing on the chat table needs the chat passed below, as otherwise nothing
  // would be inserted there.
  for (const std::string table : {"segments", "stretches", "marks", "vod_annotations", "chat"}) {
    // The trigger aborts the first insert into the table with a message that the test can
    // recognise. Being temporary, it belongs to this connection, the one the import writes
    // through.
    library.exec("CREATE TEMP TRIGGER refuse AFTER INSERT ON " + table +
                 " BEGIN SELECT RAISE(ABORT, 'injected'); END");
    const std::string before = library_state();
    // First the VOD already in the library, then a YouTube one that the import has to add before
    // it reaches the failure.
    for (const std::optional<int64_t> asked : {std::optional<int64_t>(vod), std::optional<int64_t>()}) {
      const AnnotationsFile file = asked ? file_of("twitch", "v1") : file_of("youtube", "dQw4w9WgXcQ");
      auto imported = store_annotations(library.db(), {asked, file, imported_chat_of({fresh_chat})});
      ASSERT_FALSE(imported) << table;
      EXPECT_EQ(imported.error().text(), "injected") << table;
      EXPECT_EQ(library_state(), before) << table;
      EXPECT_FALSE(library.conn().in_transaction());
    }
    // Dropped before the next table, which uses the same trigger name and must be the only one to
    // fail.
    library.exec("DROP TRIGGER refuse");
  }
}

// Covers the difference between a chat without messages and no chat at all.
TEST_F(AnnotationsImportTest, ChatGivenReplacesTheVodsChatAndMarksItDone) {
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 1, 'a', 'old chat', '[]')",
               vod);
  // Leaves the VOD as after a failed chat download, with an error and resume data, to show that an
  // import clears these too.
  library.exec(
      "UPDATE vods SET chat = 'failed', chat_error = 'x', chat_resume = '5', chat_slices = '[1]' WHERE id = "
      "?1",
      vod);
  // A chat that hands over no message still removes the old one and marks the VOD's chat done.
  ASSERT_TRUE(store_annotations(library.db(), {vod, file_of("twitch", "v1"), imported_chat_of({})}));
  EXPECT_EQ(rows("SELECT count(*) FROM chat"), "0;");
  EXPECT_EQ(
      rows("SELECT chat, quote(chat_error), quote(chat_resume), quote(chat_slices) FROM vods WHERE id = " +
           std::to_string(vod)),
      "done|NULL|NULL|NULL;");
  // Without chat, the VOD's chat stays as it was.
  library.exec("INSERT INTO chat (vod_id, time, author, text, parts) VALUES (?1, 1, 'a', 'kept', '[]')", vod);
  ASSERT_TRUE(store_annotations(library.db(), {vod, file_of("twitch", "v1"), std::nullopt}));
  EXPECT_EQ(rows("SELECT text FROM chat"), "kept;");
}

}  // namespace
}  // namespace wq
