/*
 * Checks how removing edit time changes pieces, groups, marks and revisions, using a 1000-second
 * VOD and an empty edit made anew for each test. Most cases pick numbers where edit time and VOD
 * time differ, or that sit just inside or outside a tolerance. Results are read back as (VOD,
 * start, end) pieces in playing order.
 */
#include "core/edits/remove_stretch.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

using Pieces = std::vector<std::tuple<int64_t, double, double>>;

struct RemoveFixture : ::testing::Test {
  testing::ModelLibrary library;
  int64_t vod = library.add_vod("a", 1000.0);
  int64_t edit = library.new_edit();
};

TEST_F(RemoveFixture, AcrossTwoPiecesTrimsBothAndEmptyGroupsGo) {
  library.piece(edit, vod, 0, 10, 0);
  const int64_t outer = library.group(edit, 1, "outer");
  const int64_t inner = library.group(edit, 0, "inner", outer);
  library.piece(edit, vod, 100, 105, 0, inner);
  library.piece(edit, vod, 200, 210, 2);
  // Edit time: 0..10 first piece, 10..15 the piece in the groups, 15..25 third.
  ASSERT_TRUE(remove_edit_stretch(library.db(), edit, 5, 17));
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 0, 5}, {vod, 202, 210}}));
  // Removing the piece empties the inner group, and removing that empties the outer one.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM items WHERE kind = 'group'"), 0);
  EXPECT_TRUE(library.positions_dense(edit));

  const int64_t single = library.new_edit();
  const int64_t group = library.group(single, 0, "g");
  library.piece(single, vod, 0, 10, 0, group);
  ASSERT_TRUE(remove_edit_stretch(library.db(), single, 0, 10));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM items WHERE clip_id = ?1", single), 0);
}

TEST_F(RemoveFixture, MiddleOfAPieceSplitsAroundTheStruckGaps) {
  // Plays (10,20), (25,30), (35,40): edit 0..10, 10..15, 15..20.
  library.piece(
      edit, vod, 10, 40, 0, std::nullopt,
      "[[" + std::to_string(flicks_from_seconds(20)) + "," + std::to_string(flicks_from_seconds(25)) + "],[" +
          std::to_string(flicks_from_seconds(30)) + "," + std::to_string(flicks_from_seconds(35)) + "]]");
  // Removes exactly the middle kept range. The struck gaps on both sides go with it: the cut runs
  // from VOD second 20 to 35, not from 25 to 30.
  ASSERT_TRUE(remove_edit_stretch(library.db(), edit, 10, 15));
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 10, 20}, {vod, 35, 40}}));

  // Ends within 0.04 s of a piece's bounds count as reaching them.
  const int64_t other = library.new_edit();
  library.piece(other, vod, 0, 10);
  ASSERT_TRUE(remove_edit_stretch(library.db(), other, 9.97, 10));
  EXPECT_EQ(library.pieces(other), (Pieces{{vod, 0, 10}}));  // an overlap under 0.04 s
  // 9.97 is within 0.04 s of the end at 10, so the tail goes whole instead of leaving a piece of
  // 0.03 s.
  ASSERT_TRUE(remove_edit_stretch(library.db(), other, 5, 9.97));
  EXPECT_EQ(library.pieces(other), (Pieces{{vod, 0, 5}}));
  // In the same way 0.03 counts as the piece's start, and the piece is trimmed to begin at 2.
  ASSERT_TRUE(remove_edit_stretch(library.db(), other, 0.03, 2));
  EXPECT_EQ(library.pieces(other), (Pieces{{vod, 2, 5}}));
}

TEST_F(RemoveFixture, CutMarksAtTheBoundsGo) {
  library.piece(
      edit, vod, 0, 10, 0, std::nullopt,
      "[[" + std::to_string(flicks_from_seconds(8)) + "," + std::to_string(flicks_from_seconds(9)) + "]]");
  // The margin reaches from 3.98 to 4.03, so 3.99 and 4.01 go while 3.97 stays. The chapter at 4
  // stays because only cut marks are removed.
  const int64_t before_near = library.mark(edit, vod, "cut", 3.99);
  const int64_t before_far = library.mark(edit, vod, "cut", 3.97);
  const int64_t after_near = library.mark(edit, vod, "cut", 4.01);
  const int64_t chapter = library.mark(edit, vod, "chapter", 4);
  const int64_t struck = library.mark(edit, vod, "cut", 8.5);
  // 4..4 + 0.01: no piece changes, yet the cut marks within 0.02 s go.
  ASSERT_TRUE(remove_edit_stretch(library.db(), edit, 4, 4.01));
  const auto exists = [&](int64_t mark) {
    return library.scalar("SELECT count(*) FROM marks WHERE id = ?1", mark);
  };
  EXPECT_EQ(exists(before_near), 0);
  EXPECT_EQ(exists(after_near), 0);
  EXPECT_EQ(exists(before_far), 1);
  EXPECT_EQ(exists(chapter), 1);
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 0, 10}}));
  // The revision goes up though no piece changed.
  EXPECT_EQ(library.revision(edit), 1);
  // Here 7.5 to 8.5 is edit time, which plays VOD seconds 7.5 to 8 and 9 to 9.5. The mark at VOD
  // second 8.5 lies in the struck gap, so it stays although its number falls in the range.
  ASSERT_TRUE(remove_edit_stretch(library.db(), edit, 7.5, 8.5));
  EXPECT_EQ(exists(struck), 1);
}

// Cutting out of a piece where it cannot be split fails whole: the piece
// keeps its tail instead of being trimmed to the cut's start.
TEST_F(RemoveFixture, AnUnsplittablePieceIsNotTrimmed) {
  const int64_t piece = library.piece(edit, vod, 0, 10);
  // A split at 9.99 would leave a tail of 0.01 s and is refused. The piece must then keep all of 0
  // to 10.
  auto refused = cut_out_of_piece(library.db(), piece, 0, 4, 9.99);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "That stretch can't be cut out of its piece.");
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 0, 10}}));
  EXPECT_EQ(library.revision(edit), 0);
  ASSERT_TRUE(cut_out_of_piece(library.db(), piece, 0, 4, 6));
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 0, 4}, {vod, 6, 10}}));
}

TEST_F(RemoveFixture, SelectionsOfRangesAndItems) {
  library.piece(edit, vod, 0, 10, 0);
  const int64_t second = library.piece(edit, vod, 20, 30, 1);
  const int64_t elsewhere = library.piece(library.new_edit(), vod, 0, 5);
  // The second 0 to 2 is measured after the first has gone, so together they take VOD seconds 0 to
  // 4. The item of another edit and the unknown id 999 are passed over without an error.
  ASSERT_TRUE(remove_from_edit_rows(library.db(), edit, {{0, 2}, {0, 2}}, {second, elsewhere, 999}));
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 4, 10}}));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM items WHERE id = ?1", elsewhere), 1);
  // Only 6 s of edit time are left, so a range starting at 6 is refused.
  EXPECT_EQ(remove_edit_stretch(library.db(), edit, 6, 7).error().text(),
            "That's past the end of the video.");
}

}  // namespace
}  // namespace wq
