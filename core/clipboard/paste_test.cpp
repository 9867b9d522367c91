/*
 * Pastes documents into a model library and compares the returned result with the rows left
 * behind. The bar tests cover order, finding a clip that already holds the footage, and what is
 * dropped or refused; the timeline tests cover splitting a piece, going around a group, and the
 * span returned. Each test starts from one VOD and its whole clip, whose bar takes the bar pastes.
 * Steps within a test build on each other: each later timeline position is counted on the timeline
 * that the earlier pastes left.
 */
#include "core/clipboard/paste.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

using Pieces = std::vector<std::tuple<int64_t, double, double>>;

struct PasteFixture : ::testing::Test {
  testing::ModelLibrary library;
  int64_t vod = library.add_vod("a", 100.0);
  int64_t whole = library.whole_of(vod);

  // Takes seconds and stores flicks, the unit of ContentItem. `parent` is an index into the list
  // the piece is put in, not an item id.
  static ContentItem piece(int64_t vod_id, double start, double end,
                           std::optional<size_t> parent = std::nullopt) {
    return {parent, vod_id, flicks_from_seconds(start), flicks_from_seconds(end), std::nullopt, "", {}};
  }
  static CopiedDoc stretch(std::vector<ContentItem> items, std::string title = "s") {
    return {std::move(title), std::move(items), {}, CopiedDoc::Kind::stretch};
  }
  // Hidden clips are listed too, so an empty bar here means that no clip row was made at all.
  std::vector<int64_t> bar() { return list_bar_clip_ids(library.db(), whole).value(); }
};

TEST_F(PasteFixture, OnABarAfterAClip) {
  const int64_t a = library.new_bar_clip(whole, "A"), b = library.new_bar_clip(whole, "B"),
                c = library.new_bar_clip(whole, "C");
  // The target's fields are kind, clip, after, at. Both documents follow b in the order they were
  // pasted, which pushes c from the third place to the fifth.
  auto pasted = paste_copied(library.db(), {PasteTarget::Kind::bar, whole, b, 0},
                             {stretch({piece(vod, 1, 2)}), stretch({piece(vod, 3, 4)})});
  ASSERT_TRUE(pasted) << pasted.error().text();
  ASSERT_EQ(pasted->clips.size(), 2u);
  EXPECT_EQ(pasted->clips[1].second, 1u);
  const int64_t n1 = pasted->clips[0].first, n2 = pasted->clips[1].first;
  EXPECT_EQ(bar(), (std::vector<int64_t>{a, b, n1, n2, c}));
  // Bar positions count from 1 and have no gaps after the paste, so c's own row must have been
  // renumbered as well.
  for (int64_t k = 0; k < 5; ++k)
    EXPECT_EQ(library.scalar("SELECT bar_position FROM clips WHERE id = ?1", bar()[static_cast<size_t>(k)]),
              k + 1);

  // The same footage again finds its clip (showing it when hidden); 1.5 ms off makes a new one.
  library.exec("UPDATE clips SET shown = 0 WHERE id = ?1", n1);
  auto again = paste_copied(library.db(), {PasteTarget::Kind::bar, whole, std::nullopt, 0},
                            {stretch({piece(vod, 1, 2)}), stretch({piece(vod, 3.0015, 4)})});
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->found, (std::vector<std::pair<int64_t, size_t>>{{n1, 0}}));
  ASSERT_EQ(again->clips.size(), 1u);
  EXPECT_EQ(again->clips[0].second, 1u);
  // Without `after`, the new clip goes to the end of the bar. Its document index is still 1,
  // because indexes count the pasted list and not the clips made from it.
  EXPECT_EQ(bar().back(), again->clips[0].first);
  EXPECT_EQ(library.scalar("SELECT shown FROM clips WHERE id = ?1", n1), 1);
}

TEST_F(PasteFixture, GoneVodsAndOtherVods) {
  const int64_t other = library.add_vod("b", 100.0);
  const int64_t deleted = library.add_vod("c", 100.0);
  library.exec("DELETE FROM clips WHERE whole_of = ?1", deleted);  // off the library, used by nothing
  // Read before the four failing pastes and compared after them: a paste that fails must neither
  // raise the revision nor leave a clip on the bar.
  const int64_t revision = library.revision(whole);

  auto gone = paste_copied(library.db(), {PasteTarget::Kind::bar, whole, std::nullopt, 0},
                           {stretch({piece(deleted, 1, 2)})});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "The VOD it was copied from is gone.");
  auto elsewhere = paste_copied(library.db(), {PasteTarget::Kind::bar, whole, std::nullopt, 0},
                                {stretch({piece(other, 1, 2)})});
  EXPECT_EQ(elsewhere.error().text(), "Clips of another VOD go in an edit.");
  auto timeline = paste_copied(library.db(), {PasteTarget::Kind::timeline, whole, std::nullopt, 0},
                               {stretch({piece(vod, 1, 2)})});
  EXPECT_EQ(timeline.error().text(), "A VOD's timeline takes no pieces: paste on its clip bar.");
  EXPECT_EQ(paste_copied(library.db(), {PasteTarget::Kind::bar, 999, std::nullopt, 0},
                         {stretch({piece(vod, 1, 2)})})
                .error()
                .text(),
            "That clip is gone.");
  EXPECT_EQ(library.revision(whole), revision);
  EXPECT_TRUE(bar().empty());

  // Partial success. The first document loses its piece of the deleted VOD (dropped 1) and still
  // becomes a clip of 5 to 6 s; the second holds only footage of another VOD and is refused as a
  // whole (refused 1). One usable document is enough for the paste to succeed.
  auto mixed =
      paste_copied(library.db(), {PasteTarget::Kind::bar, whole, std::nullopt, 0},
                   {stretch({piece(deleted, 1, 2), piece(vod, 5, 6)}), stretch({piece(other, 1, 2)})});
  ASSERT_TRUE(mixed) << mixed.error().text();
  EXPECT_EQ(mixed->dropped, 1);
  EXPECT_EQ(mixed->refused, 1);
  ASSERT_EQ(mixed->clips.size(), 1u);
  EXPECT_EQ(library.pieces(mixed->clips[0].first), (Pieces{{vod, 5, 6}}));
}

TEST_F(PasteFixture, IntoATimeline) {
  const int64_t edit = library.new_edit();
  // The bare piece plays at 0 to 10 s of the edit and the group's piece at 10 to 20 s.
  library.piece(edit, vod, 10, 20, 0);
  const int64_t group = library.group(edit, 1, "g");
  library.piece(edit, vod, 50, 60, 0, group);

  // At 5 s into the bare piece: split, pasted between the halves.
  auto split = paste_copied(library.db(), {PasteTarget::Kind::timeline, edit, std::nullopt, 5},
                            {stretch({piece(vod, 70, 72)})});
  ASSERT_TRUE(split) << split.error().text();
  EXPECT_EQ(split->span, (std::pair<double, double>{5, 7}));
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 10, 15}, {vod, 70, 72}, {vod, 15, 20}, {vod, 50, 60}}));

  // Inside the group (12..22): nearer its start goes before it, else after.
  auto before = paste_copied(library.db(), {PasteTarget::Kind::timeline, edit, std::nullopt, 16},
                             {stretch({piece(vod, 80, 81)})});
  EXPECT_EQ(before->span, (std::pair<double, double>{12, 13}));
  auto after = paste_copied(library.db(), {PasteTarget::Kind::timeline, edit, std::nullopt, 19},
                            {stretch({piece(vod, 90, 91)})});
  EXPECT_EQ(after->span, (std::pair<double, double>{23, 24}));
  // A time past the end is taken as the end, which is 24 s by now.
  auto end = paste_copied(library.db(), {PasteTarget::Kind::timeline, edit, std::nullopt, 500},
                          {stretch({piece(vod, 95, 96)})});
  EXPECT_EQ(end->span, (std::pair<double, double>{24, 25}));
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 10, 15},
                                          {vod, 70, 72},
                                          {vod, 15, 20},
                                          {vod, 80, 81},
                                          {vod, 50, 60},
                                          {vod, 90, 91},
                                          {vod, 95, 96}}));
  EXPECT_TRUE(library.positions_dense(edit));

  // A clip document becomes one group with its marks that play, cut marks aside.
  CopiedDoc clip{"clip", {piece(vod, 30, 40)}, {}, CopiedDoc::Kind::clip};
  for (const auto& [kind, at] :
       std::vector<std::pair<std::string, double>>{{"chapter", 31}, {"cut", 32}, {"highlight", 45}}) {
    MarkRow mark;
    mark.vod_id = vod;
    mark.kind = kind;
    mark.at = flicks_from_seconds(at);
    mark.source = "user";
    clip.marks.push_back(mark);
  }
  auto grouped = paste_copied(library.db(), {PasteTarget::Kind::timeline, edit, std::nullopt, 0}, {clip});
  ASSERT_TRUE(grouped) << grouped.error().text();
  EXPECT_EQ(grouped->span, (std::pair<double, double>{0, 10}));
  const auto items = list_clip_items(library.db(), edit).value();
  EXPECT_EQ(items[0].title, "clip");
  // An item without a VOD is a group, so the clip's title sits on the group and not on its piece.
  EXPECT_FALSE(items[0].vod_id);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM marks WHERE clip_id = ?1", edit), 1);
}

// 9.97 is 0.03 s before the end of the piece. A split there would leave a sliver, so the paste
// moves to 10 and the piece stays one row. The revision of 1 shows that the whole paste counts as
// one change.
TEST_F(PasteFixture, NearAPieceEndGoesAfterItWithoutASplit) {
  const int64_t edit = library.new_edit();
  library.piece(edit, vod, 10, 20, 0);
  auto pasted = paste_copied(library.db(), {PasteTarget::Kind::timeline, edit, std::nullopt, 9.97},
                             {stretch({piece(vod, 70, 72)})});
  ASSERT_TRUE(pasted) << pasted.error().text();
  EXPECT_EQ(pasted->span, (std::pair<double, double>{10, 12}));
  EXPECT_EQ(library.pieces(edit), (Pieces{{vod, 10, 20}, {vod, 70, 72}}));
  EXPECT_EQ(library.revision(edit), 1);
}

}  // namespace
}  // namespace wq
