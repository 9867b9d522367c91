/*
 * Runs the piece edits on a fresh ModelLibrary and reads back what they leave: the pieces in tree
 * order, the sibling positions and the clip's revision. The revision shows whether an edit went
 * through, since one that declines returns before with_revision_check and leaves it as it was.
 */
#include "core/clips/piece_ops.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

using Pieces = std::vector<std::tuple<int64_t, double, double>>;

TEST(PieceOps, SplitNeedsAMarginInsideThePiece) {
  struct Case {
    double at;
    bool split;
  };
  // The piece runs from 10 to 20 s, so t has to lie strictly between 10.04 and 19.96: both edges
  // are refused and one millisecond further in is accepted. NaN and a t beyond the end are refused
  // too.
  for (const Case c : {Case{10.04, false}, Case{10.041, true}, Case{19.96, false}, Case{19.959, true},
                       Case{std::nan(""), false}, Case{25, false}}) {
    testing::ModelLibrary library;
    const int64_t vod = library.add_vod("a");
    const int64_t edit = library.new_edit();
    const int64_t piece = library.piece(edit, vod, 10, 20);
    EXPECT_EQ(split_piece_at(library.db(), piece, c.at).value(), c.split) << c.at;
    EXPECT_EQ(library.pieces(edit).size(), c.split ? 2u : 1u);
    EXPECT_EQ(library.revision(edit), c.split ? 1 : 0);
  }
}

TEST(PieceOps, SplitKeepsGroupOrderTitleOriginAndStruck) {
  testing::ModelLibrary library;
  const int64_t vod = library.add_vod("a", 3600.0);
  const int64_t unknown = library.add_vod("b", std::nullopt);
  const int64_t edit = library.new_edit();
  const int64_t group = library.group(edit, 0, "g");
  // The struck range is 12 to 14 s in flicks (705600000 to the second). It lies wholly in the
  // first half after the split at 100, yet both halves are expected to carry it.
  const int64_t piece =
      library.piece(edit, vod, 10, std::nullopt, 0, group, "[[8467200000,9878400000]]", "t");
  library.exec("UPDATE items SET origin = 77 WHERE id = ?1", piece);
  const int64_t after = library.piece(edit, vod, 3000, 3100, 1, group);
  const int64_t open_unknown = library.piece(edit, unknown, 0, std::nullopt, 1);

  ASSERT_TRUE(split_piece_at(library.db(), piece, 100).value());
  EXPECT_EQ(library.pieces(edit),
            (Pieces{{vod, 10, 100}, {vod, 100, 3600}, {vod, 3000, 3100}, {unknown, 0, 0}}));
  const auto items = list_clip_items(library.db(), edit).value();
  // The list holds the group itself at 0, so the halves are at 1 and 2 and the sibling that
  // followed the piece moves to 3.
  const ItemRow& second = items[2];
  EXPECT_EQ(second.parent, group);
  EXPECT_EQ(second.title, "t");
  EXPECT_EQ(second.origin, 77);
  EXPECT_EQ(second.end, flicks_from_seconds(3600));
  EXPECT_EQ(second.struck, items[1].struck);
  EXPECT_EQ(items[3].id, after);
  EXPECT_TRUE(library.positions_dense(edit));
  // This piece is open and its VOD has no duration, so its end counts as 0 and no t lies inside
  // it.
  EXPECT_FALSE(split_piece_at(library.db(), open_unknown, 1).value());
  EXPECT_FALSE(split_piece_at(library.db(), 999, 1).value());
}

TEST(PieceOps, TrimMoveRemoveAndLength) {
  testing::ModelLibrary library;
  const int64_t vod = library.add_vod("a", 100.0);
  const int64_t edit = library.new_edit();
  const int64_t group = library.group(edit, 0, "g");
  const int64_t first = library.piece(edit, vod, 0, std::nullopt, 0, group);
  library.piece(edit, vod, 50, 60, 1);

  // -0.0 passes because it isn't less than 0, and 500 is cut to the VOD's 100 s. The piece was
  // open before; the trim stores an explicit end.
  ASSERT_TRUE(trim_piece_range(library.db(), first, -0.0, 500));
  EXPECT_EQ(library.pieces(edit).front(), (std::tuple<int64_t, double, double>{vod, 0, 100}));
  EXPECT_EQ(library.scalar("SELECT end FROM items WHERE id = ?1", first), flicks_from_seconds(100));
  struct Refused {
    double start, end;
    const char* message;
  };
  // The last case starts exactly at the duration, which is refused already, while an end past it
  // would just be cut.
  for (const Refused r : {Refused{5, 5, "A clip has to end after it starts."},
                          Refused{-1, 5, "A clip has to end after it starts."},
                          Refused{0, INFINITY, "A clip has to end after it starts."},
                          Refused{100, 120, "That's past the end of the video."}}) {
    auto refused = trim_piece_range(library.db(), first, r.start, r.end);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), r.message);
  }

  // Moving the group takes its piece along, so the ungrouped 50–60 piece now comes first.
  ASSERT_TRUE(move_piece_to(library.db(), group, 1));
  EXPECT_EQ(library.pieces(edit).front(), (std::tuple<int64_t, double, double>{vod, 50, 60}));
  ASSERT_TRUE(remove_piece_from_clip(library.db(), first));
  EXPECT_EQ(library.scalar("SELECT count(*) FROM items WHERE id = ?1", group), 1);
  ASSERT_TRUE(remove_piece_from_clip(library.db(), group));
  const int64_t revision = library.revision(edit);
  // Edits of items that are gone succeed without touching the revision, so callers needn't check
  // for the item beforehand.
  for (const int64_t gone : {first, group}) {
    ASSERT_TRUE(trim_piece_range(library.db(), gone, 1, 2));
    ASSERT_TRUE(move_piece_to(library.db(), gone, 0));
    ASSERT_TRUE(remove_piece_from_clip(library.db(), gone));
  }
  EXPECT_EQ(library.revision(edit), revision);
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 50, 60}}));

  // The group counts nothing, 0–10 gives 10, 20–30 less the struck 21–23 gives 8, and the 0.03 s
  // piece is below the least playing length and is dropped: 18 in all.
  const std::vector<ContentItem> items = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "g", {}},
      {0, vod, 0, flicks_from_seconds(10), std::nullopt, "", {}},
      {0,
       vod,
       flicks_from_seconds(20),
       flicks_from_seconds(30),
       std::nullopt,
       "",
       {{flicks_from_seconds(21), flicks_from_seconds(23)}}},
      {std::nullopt, vod, 0, flicks_from_seconds(0.03), std::nullopt, "", {}},
  };
  EXPECT_DOUBLE_EQ(items_length(library.db(), items).value(), 18);
}

}  // namespace
}  // namespace wq
