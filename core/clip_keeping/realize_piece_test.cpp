/*
 * Checks that keeping a piece copies the right share of a source VOD into a new one, and that an
 * item can then be switched over to it. The tests build a fresh RowLibrary, write source rows
 * through raw SQL or the row helpers, call the function under test and read the tables back. Where
 * realize_piece is expected to succeed it runs inside in_transaction, because it leaves the
 * rollback to its caller. Times in VOD, segment and chat rows are seconds, while item rows and the
 * repoint arguments are flicks, 705,600,000 to the second.
 */
#include "core/clip_keeping/realize_piece.h"

#include <gtest/gtest.h>

#include "core/base/flicks.h"
#include "core/store/transaction_scope.h"
#include "core/transcripts/words_json.h"
#include "core/vods/new_clip_row.h"
#include "core/vods/stretch_rows.h"
#include "core/vods/testing/row_fixture.h"
#include "core/vods/vod_rows.h"

namespace wq {
namespace {

using testing::RowLibrary;

TEST(RealizePiece, MovesTranscriptStretchesAndChat) {
  RowLibrary library;
  // Sixteen filler VODs push the source to id 17, so the platform_id expected further down can be
  // written with a literal 17.
  for (int i = 1; i < 17; ++i) library.add_vod("filler" + std::to_string(i));
  const int64_t source = library.add_vod("source");
  ASSERT_EQ(source, 17);
  library.exec("UPDATE vods SET model = 'm', chat = 'done' WHERE id = ?1", source);
  // The words straddle the cut at 12.5: the first ends before it, the second is halved by it and
  // the third lies wholly inside, so dropping, trimming and shifting each have a case.
  const std::string words = words_to_json({{" one", 11, 12}, {" two", 12, 13}, {" three", 13, 14}});
  library.exec(
      "INSERT INTO segments (vod_id, start, end, text, words, speaker) VALUES (?1, 11, 14, ' one two three', "
      "?2, 'ann')",
      source, words);
  // This line runs past the piece's end at 20 while its one word starts at 21, so the line
  // overlaps the piece but no word does.
  library.exec(
      "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 19, 25, 'outside words', ?2)",
      source, words_to_json({{"x", 21, 22}}));
  // The words column holds no JSON here, which must not make the whole keep fail.
  library.exec(
      "INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 15, 16, 'bad words', 'nope')",
      source);
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 30, 31, 'after', '[]')",
               source);
  // With no end of its own, this stretch has to get the piece's length as its end in the copy. The
  // queued one added next covers the same range and must not be copied.
  library.exec(
      "INSERT INTO stretches (vod_id, start, end, status, progress, model) VALUES (?1, 0, NULL, 'done', 1, "
      "'m')",
      source);
  library.exec(
      "INSERT INTO stretches (vod_id, start, end, status, progress) VALUES (?1, 0, NULL, 'queued', 0)",
      source);
  for (double time : {12.0, 12.5, 19.9, 20.0})
    library.exec(
        "INSERT INTO chat (vod_id, time, author, text, parts, event_time) VALUES (?1, ?2, 'a', 'gg', '[]', "
        "?2)",
        source, time);

  auto realized = in_transaction(library.conn(), sql::TransactionKind::immediate,
                                 [&] { return realize_piece(library.db(), source, 12.5, 20); });
  ASSERT_TRUE(realized) << realized.error().text();
  const int64_t id = *realized;
  EXPECT_GT(id, source);

  auto record = get_vod(library.db(), id).value();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->platform, "realized");
  const std::string added = std::to_string(record->added_at);
  // The key joins the source id, the range, the time of adding and the new row's own id; the last
  // part keeps it distinct when the others coincide.
  EXPECT_EQ(record->platform_id, "17:12.5-20.0:" + added + ":" + std::to_string(id));
  EXPECT_EQ(record->duration, 7.5);
  EXPECT_FALSE(record->listed);
  EXPECT_EQ(record->chat, ChatState::done);
  EXPECT_EQ(record->status, VodStatus::done);
  EXPECT_EQ(record->transcribed, TranscribedState::all);

  auto statement = library.conn().prepare(
      "SELECT start, end, text, words, speaker FROM segments WHERE vod_id = ?1 ORDER BY start");
  ASSERT_TRUE(statement->bind_all(id));
  struct Line {
    double start, end;
    std::string text, words;
    std::optional<std::string> speaker;
  };
  std::vector<Line> lines;
  while (*statement->step())
    lines.push_back({statement->column_double(0), statement->column_double(1), statement->column_text(2),
                     statement->column_text(3), statement->column_optional_text(4)});
  ASSERT_EQ(lines.size(), 3u);
  // The line's 11 to 14 is cut to 12.5 to 14 and moved back by 12.5, giving 0 to 1.5. Its text is
  // rebuilt from the words that remain, so "one" goes and the space before "two" is trimmed.
  EXPECT_EQ(lines[0].start, 0);
  EXPECT_EQ(lines[0].end, 1.5);
  EXPECT_EQ(lines[0].text, "two three");
  EXPECT_EQ(parse_words_json(lines[0].words).value(),
            (std::vector<Word>{{" two", 0, 0.5}, {" three", 0.5, 1.5}}));
  EXPECT_EQ(lines[0].speaker, "ann");
  EXPECT_EQ(lines[1].text, "bad words");  // unreadable words: copied whole, no words
  EXPECT_EQ(lines[1].words, "[]");
  // 19 to 25 is cut at 20 and then moved: 19 − 12.5 = 6.5 and 20 − 12.5 = 7.5.
  EXPECT_EQ(lines[2].start, 6.5);
  EXPECT_EQ(lines[2].end, 7.5);
  EXPECT_EQ(lines[2].text, "outside words");  // no word inside the piece
  EXPECT_EQ(lines[2].words, "[]");

  auto stretches = list_stretches(library.db(), id).value();
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_EQ(stretches[0].start, 0);
  EXPECT_EQ(stretches[0].end, 7.5);
  EXPECT_EQ(stretches[0].model, "m");

  // 12.5 and 19.9 are copied; 12.0 lies before the piece and 20.0 at its end.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1", id), 2);
  // The message at 12.5 sits exactly on the piece's start, so both of its time columns must become
  // 0.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat WHERE vod_id = ?1 AND time = 0 AND event_time = 0", id),
            1);
  // The search tables have to cover the copies as well: four source messages plus two copies make
  // 6, and the source line plus its trimmed copy make 2.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM chat_fts WHERE chat_fts MATCH 'gg'"), 6);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM segments_fts WHERE segments_fts MATCH 'three'"), 2);
}

TEST(RealizePiece, EqualPiecesKeptTogetherGetTheirOwnVods) {
  RowLibrary library;
  const int64_t source = library.add_vod("1");
  // Both pieces are kept in one transaction, so even their time of adding can be equal, on top of
  // the same source and range.
  auto both = in_transaction(library.conn(), sql::TransactionKind::immediate,
                             [&]() -> Result<std::pair<int64_t, int64_t>> {
                               auto first = realize_piece(library.db(), source, 5, 10);
                               if (!first) return fail(std::move(first.error()));
                               auto second = realize_piece(library.db(), source, 5, 10);
                               if (!second) return fail(std::move(second.error()));
                               return std::pair(*first, *second);
                             });
  ASSERT_TRUE(both) << both.error().text();
  EXPECT_NE(both->first, both->second);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM vods WHERE platform = 'realized'"), 2);
}

TEST(RealizePiece, MissingSourceOrEmptyPieceIsAnError) {
  RowLibrary library;
  library.add_vod("1");
  // These calls run without a transaction, so the count at the end also shows that a refusal
  // leaves no VOD row behind.
  auto missing = realize_piece(library.db(), 999, 0, 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "That VOD is gone.");
  EXPECT_FALSE(realize_piece(library.db(), 1, 10, 10));
  EXPECT_FALSE(realize_piece(library.db(), 1, 10, 5));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM vods"), 1);
}

TEST(RealizePiece, RepointUnderTheRevisionCheck) {
  RowLibrary library;
  const int64_t vod = library.add_vod("1");
  const int64_t realized = library.add_vod("2");
  // An edit with one clip on its bar, both at revision 0, so that a change to the bar clip can be
  // seen to raise the edit too.
  const int64_t edit = *new_clip_row(library.conn(), "edit", std::nullopt);
  const int64_t on_bar = *new_clip_row(library.conn(), "bar clip", edit);
  library.exec(
      "INSERT INTO items (clip_id, position, kind, vod_id, start, end) VALUES (?1, 0, 'piece', ?2, ?3, ?4)",
      on_bar, vod, flicks_from_seconds(12.5), flicks_from_seconds(20));
  const int64_t item = library.last_id();
  const int64_t pieces_before = library.scalar("SELECT pieces FROM vods WHERE id = ?1", vod);

  // No clip here has revision -1, so the check must fail and leave the item on its old VOD.
  auto stale = repoint_piece_to_realized(library.db(), on_bar, -1, item, realized, 0, 0, {}, 0);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is_stale());
  EXPECT_EQ(stale.error().text(), "That clip has changed since (revision 0, not -1).");
  EXPECT_EQ(library.scalar("SELECT vod_id FROM items WHERE id = ?1", item), vod);

  // The arguments are 20 s and 12.5 s in flicks, so the item should end at 7.5 s, which is
  // 5,292,000,000. The struck range (the first second) and the origin are stored as passed,
  // without any shift.
  ASSERT_TRUE(repoint_piece_to_realized(library.db(), on_bar, 0, item, realized, 14'112'000'000,
                                        8'820'000'000, {{0, 705'600'000}}, 8'820'000'000));
  EXPECT_EQ(library.scalar("SELECT start FROM items WHERE id = ?1", item), 0);
  EXPECT_EQ(library.scalar("SELECT end FROM items WHERE id = ?1", item), 5'292'000'000);
  EXPECT_EQ(library.scalar("SELECT origin FROM items WHERE id = ?1", item), 8'820'000'000);
  EXPECT_EQ(library.conn().query_text("SELECT struck FROM items WHERE id = ?1", item).value(),
            "[[0,705600000]]");
  EXPECT_EQ(library.scalar("SELECT revision FROM clips WHERE id = ?1", on_bar), 1);
  EXPECT_EQ(library.scalar("SELECT revision FROM clips WHERE id = ?1", edit), 1);
  // Moving the item to the realized VOD has to take one off the old VOD's count of pieces.
  EXPECT_EQ(library.scalar("SELECT pieces FROM vods WHERE id = ?1", vod), pieces_before - 1);

  // A hidden bar clip raises only its own revision.
  library.exec("UPDATE clips SET shown = 0 WHERE id = ?1", on_bar);
  // Passing no expected revision skips the comparison, yet the clip's own revision still goes from
  // 1 to 2.
  ASSERT_TRUE(repoint_piece_to_realized(library.db(), on_bar, std::nullopt, item, realized, 10, 0, {}, 0));
  EXPECT_EQ(library.scalar("SELECT revision FROM clips WHERE id = ?1", on_bar), 2);
  EXPECT_EQ(library.scalar("SELECT revision FROM clips WHERE id = ?1", edit), 1);

  auto gone = repoint_piece_to_realized(library.db(), 999, std::nullopt, item, realized, 10, 0, {}, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "That clip is gone.");
}

}  // namespace
}  // namespace wq
