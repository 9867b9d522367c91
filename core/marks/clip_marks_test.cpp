/*
 * Runs the mark functions against a model library with two VODs and checks the rows, sources and
 * revisions they leave behind. The fixture supplies the VODs and the first one's whole clip; tests
 * add marks directly through the library, then call the function under test and read the columns
 * back. Several tests first set a mark's source to 'annotations', so that a change to "user", or
 * the lack of one, shows.
 */
#include "core/marks/clip_marks.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

// Members are initialized in the order they are declared, so `library` must come first and `vod`
// before `whole`.
struct MarksFixture : ::testing::Test {
  testing::ModelLibrary library;
  int64_t vod = library.add_vod("a");
  int64_t other = library.add_vod("b");
  int64_t whole = library.whole_of(vod);

  // The column name is spliced into the SQL because a name cannot be bound as a parameter. Use it
  // only for columns that hold flicks, as the result is converted to seconds.
  double column(const char* name, int64_t mark) {
    return seconds_from_flicks(
        library.scalar(std::string("SELECT ") + name + " FROM marks WHERE id = ?1", mark));
  }
};

TEST_F(MarksFixture, AddingForTheUser) {
  // This time is no whole number of flicks, so the stored position differs slightly from it; the
  // expected value goes through the same round trip.
  const auto added = add_vod_mark(library.db(), vod, "cut", 12.3456789, "x").value();
  EXPECT_EQ(added.start, seconds_from_flicks(flicks_from_seconds(12.3456789)));
  EXPECT_EQ(added.source, "user");
  EXPECT_EQ(library.revision(whole), 1);

  library.exec("DELETE FROM vods WHERE id = ?1", other);
  auto gone = add_vod_mark(library.db(), other, "cut", 1, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "That VOD is gone.");

  const int64_t edit = library.new_edit();
  const int64_t id = add_clip_mark(library.db(), edit, vod, "chapter", 3, std::nullopt).value();
  EXPECT_EQ(mark_owner(library.db(), id).value()->clip_id, edit);
  // The mark lies on a VOD, but its clip is an edit and no VOD's whole clip, so the owner has no
  // VOD id.
  EXPECT_EQ(mark_owner(library.db(), id).value()->vod_id, std::nullopt);
  EXPECT_EQ(mark_owner(library.db(), added.id).value()->vod_id, vod);
  EXPECT_EQ(library.revision(edit), 1);
}

// A mark over a range moves as a whole: its end never lands before its start
// nor stays behind in the VOD it left.
TEST_F(MarksFixture, MovingAMarkMovesItsEnd) {
  const int64_t edit = library.new_edit();
  const int64_t on_vod = library.mark(whole, vod, "highlight", 10, 15);
  library.exec("UPDATE marks SET source = 'annotations' WHERE id = ?1", on_vod);
  ASSERT_TRUE(move_mark_checked(library.db(), whole, std::nullopt, on_vod, 30));
  EXPECT_DOUBLE_EQ(column("at", on_vod), 30);
  EXPECT_DOUBLE_EQ(column("end_at", on_vod), 35);
  EXPECT_EQ(library.conn().query_text("SELECT source FROM marks WHERE id = ?1", on_vod).value(), "user");
  // Starts from the already moved range of 30 to 35: the end becomes 35 + (2 - 30) = 7.
  ASSERT_TRUE(move_mark_checked(library.db(), whole, std::nullopt, on_vod, 2));
  EXPECT_DOUBLE_EQ(column("end_at", on_vod), 7);

  const int64_t on_edit = library.mark(edit, vod, "highlight", 100, 104);
  library.exec("UPDATE marks SET source = 'annotations' WHERE id = ?1", on_edit);
  ASSERT_TRUE(move_mark_in_clip(library.db(), edit, std::nullopt, on_edit, other, 3));
  EXPECT_EQ(library.scalar("SELECT vod_id FROM marks WHERE id = ?1", on_edit), other);
  EXPECT_DOUBLE_EQ(column("end_at", on_edit), 7);
  EXPECT_EQ(library.conn().query_text("SELECT source FROM marks WHERE id = ?1", on_edit).value(),
            "annotations");

  // A mark without an end must not gain one by moving, which is the NULL branch of the end's CASE.
  const int64_t point = library.mark(edit, vod, "cut", 5);
  ASSERT_TRUE(move_mark_in_clip(library.db(), edit, std::nullopt, point, vod, 6));
  EXPECT_EQ(library.conn().query_int64("SELECT end_at FROM marks WHERE id = ?1", point).value(),
            std::nullopt);

  // The moves above have already changed this edit, so an expected revision of 0 is out of date.
  // The refused move must leave the mark at 6.
  auto stale = move_mark_in_clip(library.db(), edit, 0, point, vod, 9);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is_stale());
  EXPECT_DOUBLE_EQ(column("at", point), 6);
}

TEST_F(MarksFixture, TextDeleteAndGoneMarks) {
  const int64_t mark = library.mark(whole, vod, "chapter", 1, std::nullopt, "old");
  library.exec("UPDATE marks SET source = 'annotations' WHERE id = ?1", mark);
  EXPECT_TRUE(update_mark_text(library.db(), mark, std::nullopt).value());
  EXPECT_EQ(library.conn().query_text("SELECT text FROM marks WHERE id = ?1", mark).value(), std::nullopt);
  EXPECT_EQ(library.conn().query_text("SELECT source FROM marks WHERE id = ?1", mark).value(), "user");
  ASSERT_TRUE(delete_mark_row(library.db(), mark));
  // Read after the delete that did remove a row, so the comparison below covers just the two calls
  // on the missing mark.
  const int64_t revision = library.revision(whole);
  EXPECT_FALSE(update_mark_text(library.db(), mark, "x").value());
  ASSERT_TRUE(delete_mark_row(library.db(), mark));
  EXPECT_EQ(library.revision(whole), revision);
}

TEST_F(MarksFixture, CopyingARangeAndReplacingAll) {
  // The range will be [10, 20): the mark at exactly 10 is copied, the one at exactly 20 is not,
  // and the cut at 12 is left out for its kind. That leaves this chapter and the highlight at 19.
  const int64_t at_from = library.mark(whole, vod, "chapter", 10);
  library.mark(whole, vod, "chapter", 20);
  library.mark(whole, vod, "highlight", 19, 25);  // ends past the range: copied whole
  library.mark(whole, vod, "cut", 12);
  library.exec("UPDATE marks SET source = 'annotations', imported_as = 'i1' WHERE id = ?1", at_from);
  const int64_t edit = library.new_edit();
  ASSERT_TRUE(copy_vod_marks(library.db(), edit, vod, flicks_from_seconds(10), flicks_from_seconds(20)));
  const auto copied = list_clip_marks(library.db(), edit).value();
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].at, flicks_from_seconds(10));
  EXPECT_EQ(copied[0].source, "annotations");
  EXPECT_EQ(copied[0].imported_as, std::nullopt);
  // In seconds, while `at` of the same row is in flicks.
  EXPECT_EQ(copied[1].end_at, 25);

  // 4.5 seconds is a whole number of flicks, so it comes back exactly and can be compared with
  // EXPECT_EQ.
  VodMarkRow restored{0, vod, "cut", 4.5, "r", std::nullopt, {}, {}, "user", {}, {}, {}};
  ASSERT_TRUE(replace_vod_marks(library.db(), vod, {restored}));
  const auto marks = list_vod_marks(library.db(), vod).value();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].at, 4.5);
  // An empty list is valid and clears the VOD's marks.
  ASSERT_TRUE(replace_vod_marks(library.db(), vod, {}));
  EXPECT_TRUE(list_vod_marks(library.db(), vod).value().empty());
}

}  // namespace
}  // namespace wq
