/*
 * Runs the bar clip functions against a model library and checks rows, revisions and error texts.
 * Each test starts with a 100-second VOD and its whole clip, and adds edits, pieces and marks as
 * it needs. Revisions show which clip or edit a change was counted against, and literal flick
 * offsets pin the tolerance at its edge.
 */
#include "core/bars/bar_clips.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

struct BarFixture : ::testing::Test {
  testing::ModelLibrary library;
  int64_t vod = library.add_vod("a", 100.0);
  int64_t whole = library.whole_of(vod);

  // Takes the whole Result so that a failed search reports its error text. The order is kept, so
  // callers check bar order too.
  std::vector<int64_t> ids(const Result<std::vector<ClipRecord>>& clips) {
    EXPECT_TRUE(clips) << clips.error().text();
    std::vector<int64_t> result;
    for (const ClipRecord& clip : *clips) result.push_back(clip.id);
    return result;
  }
};

TEST_F(BarFixture, VodRangesAreFoundWithinAMillisecond) {
  const int64_t exact = create_range_clip(library.db(), "a", whole, true, 10, 20, vod).value();
  const int64_t near = create_range_clip(library.db(), "b", whole, false, 10, 20, vod).value();
  // One flick less than the tolerance at each end still matches.
  library.exec("UPDATE items SET start = start + 705599, end = end - 705599 WHERE clip_id = ?1", near);
  const int64_t far = create_range_clip(library.db(), "c", whole, true, 10, 20, vod).value();
  // A shift of exactly the tolerance no longer matches, as the comparison is strict.
  library.exec("UPDATE items SET start = start + 705600 WHERE clip_id = ?1", far);
  const int64_t to_end = create_range_clip(library.db(), "d", whole, true, 50, 100, vod).value();
  // This piece has no end and so runs to the end of the VOD, yet the search from 50 below doesn't
  // return it.
  const int64_t open = library.new_bar_clip(whole);
  library.piece(open, vod, 50, std::nullopt);

  EXPECT_EQ(ids(find_range_clips(library.db(), vod, 10, 20)), (std::vector<int64_t>{exact, near}));
  EXPECT_EQ(ids(find_range_clips(library.db(), vod, 50, 500)), (std::vector<int64_t>{to_end}));
  struct Refused {
    double start, end;
    const char* message;
  };
  // An empty range, a start that isn't a number, and a start exactly at the end of the video.
  for (const Refused r : {Refused{0, 0, "A clip has to end after it starts."},
                          Refused{std::nan(""), 5, "A clip has to end after it starts."},
                          Refused{100, 120, "That's past the end of the video."}}) {
    auto refused = find_range_clips(library.db(), vod, r.start, r.end);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), r.message);
  }
  // Creating clips without the check left the owner's revision alone.
  EXPECT_EQ(library.revision(whole), 0);
  ASSERT_TRUE(create_range_clip_checked(library.db(), "e", whole, true, 1, 2, vod, std::nullopt));
  EXPECT_EQ(library.revision(whole), 1);
  // The checked call above raised the revision to 1, so an expected 0 is out of date.
  auto stale = create_range_clip_checked(library.db(), "f", whole, true, 1, 2, vod, 0);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is_stale());
}

TEST_F(BarFixture, EditRangesAreFoundAgainInsteadOfDuplicated) {
  const int64_t edit = library.new_edit();
  // On the edit's timeline these pieces play at 0 to 10 and 10 to 20, so 5 to 15 takes VOD 5 to 10
  // and 30 to 35.
  library.piece(edit, vod, 0, 10);
  library.piece(edit, vod, 30, 40);
  library.mark(edit, vod, "chapter", 5);
  library.mark(edit, vod, "cut", 6);

  const ClipRecord hidden = add_edit_range_clip(library.db(), edit, 5, 15, "t", false).value();
  EXPECT_FALSE(hidden.shown);
  EXPECT_EQ(library.revision(edit), 0);
  EXPECT_EQ(library.pieces(hidden.id),
            (std::vector<std::tuple<int64_t, double, double>>{{vod, 5, 10}, {vod, 30, 35}}));
  // Both marks lie in the range, but only the chapter is carried over, not the cut.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM marks WHERE clip_id = ?1", hidden.id), 1);

  const ClipRecord again = add_edit_range_clip(library.db(), edit, 5, 15, "other", true).value();
  EXPECT_EQ(again.id, hidden.id);
  EXPECT_TRUE(again.shown);
  EXPECT_EQ(again.title, "t");
  EXPECT_EQ(library.revision(edit), 1);
  EXPECT_EQ(find_edit_range_clip(library.db(), edit, 5, 15).value()->id, hidden.id);

  // The same kept footage through another struck list is the same clip.
  library.exec(
      "UPDATE items SET start = ?2, struck = ?3 WHERE clip_id = ?1 AND start = ?4", hidden.id,
      flicks_from_seconds(2),
      "[[" + std::to_string(flicks_from_seconds(2)) + "," + std::to_string(flicks_from_seconds(5)) + "]]",
      flicks_from_seconds(5));
  EXPECT_EQ(find_edit_range_clip(library.db(), edit, 5, 15).value()->id, hidden.id);
  // One second more makes the second piece 30 to 36, which is a different clip.
  EXPECT_EQ(find_edit_range_clip(library.db(), edit, 5, 16).value(), std::nullopt);
  // The edit is 20 seconds long, so a range from 20 starts at its very end.
  EXPECT_EQ(add_edit_range_clip(library.db(), edit, 20, 30, "t", true).error().text(),
            "That's past the end of the video.");
}

TEST_F(BarFixture, ShowHideAndContent) {
  const int64_t edit = library.new_edit();
  const int64_t clip = library.new_bar_clip(edit);
  ASSERT_TRUE(hide_bar_clip(library.db(), clip));
  EXPECT_EQ(library.scalar("SELECT shown FROM clips WHERE id = ?1", clip), 0);
  EXPECT_EQ(library.revision(edit), 1);
  EXPECT_EQ(library.revision(clip), 0);
  // The edit and the whole clip are on no bar and 999 doesn't exist; each call succeeds and the
  // edit's revision stays.
  for (const int64_t nothing : {edit, whole, int64_t{999}}) ASSERT_TRUE(show_bar_clip(library.db(), nothing));
  EXPECT_EQ(library.revision(edit), 1);

  ClipContent content{"copied", {{std::nullopt, vod, 0, flicks_from_seconds(3), std::nullopt, "", {}}}, {}};
  const int64_t made = add_bar_clip_with_content(library.db(), edit, content).value();
  EXPECT_EQ(library.revision(made), 1);
  EXPECT_EQ(library.revision(edit), 3);  // its own check and the new clip's
  EXPECT_EQ(add_bar_clip_with_content(library.db(), 999, content).error().text(), "That clip is gone.");
}

// The range shown for a clip is that of its first piece in play order; that
// piece takes the new range even inside a group or before other pieces.
TEST_F(BarFixture, BoundsChangeTheFirstPieceInPlayOrder) {
  const int64_t other = library.add_vod("b", 20.0);
  const int64_t clip = library.new_bar_clip(whole);
  // The group stands first at the top level, so the piece inside it comes before the ungrouped one
  // in play order.
  const int64_t group = library.group(clip, 0, "g");
  library.piece(clip, other, 1, 2, 0, group);
  library.piece(clip, vod, 60, 70, 1);
  library.exec("UPDATE renders SET status = 'ready', error = 'x' WHERE clip_id = ?1", clip);

  ASSERT_TRUE(set_clip_bounds(library.db(), clip, 5, 50));
  using Pieces = std::vector<std::tuple<int64_t, double, double>>;
  // The end is clamped to the 20 seconds of the first piece's VOD, and the second piece is
  // untouched.
  EXPECT_EQ(library.pieces(clip), (Pieces{{other, 5, 20}, {vod, 60, 70}}));
  EXPECT_EQ(library.conn().query_text("SELECT status FROM renders WHERE clip_id = ?1", clip).value(),
            "waiting");
  EXPECT_EQ(library.revision(clip), 1);
  // Changing a clip on a bar raises its owner's revision along with its own.
  EXPECT_EQ(library.revision(whole), 1);
  // 25 would fit the second piece's VOD, but the first piece's VOD decides.
  EXPECT_EQ(set_clip_bounds(library.db(), clip, 25, 30).error().text(), "That's past the end of the video.");
  // A clip without pieces has no range to change and is answered like a missing one.
  EXPECT_EQ(set_clip_bounds(library.db(), library.new_bar_clip(whole), 1, 2).error().text(),
            "That clip is gone.");
}

}  // namespace
}  // namespace wq
