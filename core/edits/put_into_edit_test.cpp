/*
 * Checks that a list of puts reaches an edit in order, as one run at a top-level index or as clips
 * on the bar, or else is refused with nothing kept. The fixture gives each test a fresh library
 * with a 100-second VOD and an empty edit, and its helpers build one put of each kind. The tests
 * then read titles, pieces, marks and revisions back from the library, so they check what was
 * stored as well as what was returned.
 */
#include "core/edits/put_into_edit.h"

#include <gtest/gtest.h>

#include "core/clips/clip_content.h"
#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

struct PutFixture : ::testing::Test {
  testing::ModelLibrary library;
  int64_t vod = library.add_vod("a", 100.0, "The VOD");
  int64_t edit = library.new_edit();

  Put range(double start, double end, std::optional<std::string> title = std::nullopt) {
    return range_of(vod, start, end, std::move(title));
  }
  // Takes the VOD id from the caller, so a test can name a VOD that doesn't exist; `range` fills
  // in the fixture's own.
  static Put range_of(int64_t vod_id, double start, double end,
                      std::optional<std::string> title = std::nullopt) {
    // These initialisers go by position: kind, vod_id, start, end, title, clip_id, from, to.
    // Reordering the fields of `Put` would silently swap numbers of the same type here.
    return Put{Put::Kind::range, vod_id, start, end, std::move(title), 0, 0, 0};
  }
  static Put whole_vod(int64_t vod_id) { return Put{Put::Kind::vod, vod_id, 0, 0, std::nullopt, 0, 0, 0}; }
  static Put highlight(int64_t vod_id, double start, double end, std::string title) {
    return Put{Put::Kind::highlight, vod_id, start, end, std::move(title), 0, 0, 0};
  }
  static Put clip(int64_t id) { return Put{Put::Kind::clip, 0, 0, 0, std::nullopt, id, 0, 0}; }
  static Put span(int64_t id, double from, double to) {
    return Put{Put::Kind::span, 0, 0, 0, std::nullopt, id, from, to};
  }
  std::vector<std::string> top_titles() {
    std::vector<std::string> titles;
    const auto items = list_clip_items(library.db(), edit).value();
    // Items with a parent are left out, so a clip that was put as a group counts once, by the
    // group's title.
    for (const ItemRow& item : items)
      if (!item.parent) titles.push_back(item.title);
    return titles;
  }
};

TEST_F(PutFixture, ListsLandAsOneRunAtTheIndex) {
  library.piece(edit, vod, 0, 1, 0, std::nullopt, "[]", "x");
  library.piece(edit, vod, 1, 2, 1, std::nullopt, "[]", "y");
  // Index 1 counts top-level items, so the run goes between x and y, and the later puts must each
  // land one place further on.
  auto made = put_items_in_edit(library.db(), edit,
                                {range(10, 11, "r1"), range(20, 21, "r2"), range(30, 31, "r3")}, {false, 1});
  ASSERT_TRUE(made) << made.error().text();
  // Ids come back only for clips made on the bar.
  EXPECT_TRUE(made->empty());
  EXPECT_EQ(top_titles(), (std::vector<std::string>{"x", "r1", "r2", "r3", "y"}));
  // Five items are there by now, so 99 is past the end and means last.
  ASSERT_TRUE(put_items_in_edit(library.db(), edit, {range(40, 41, "end")}, {false, 99}));
  EXPECT_EQ(top_titles().back(), "end");
  EXPECT_TRUE(library.positions_dense(edit));
}

// Every kind of item put at the front, or between two items, lands as one
// run in the order given, with the items that were there after it.
TEST_F(PutFixture, EveryKindLandsInOrderAtTheIndex) {
  const int64_t source = library.new_edit();
  library.piece(source, vod, 0, 1, 0, std::nullopt, "[]", "source piece");
  // The title matters because the group made from this clip is expected under it, while the span
  // is expected under the title of its piece.
  ASSERT_TRUE(set_clip_title(library.db(), source, "source"));
  const std::vector<Put> puts = {range(10, 11, "r1"), highlight(vod, 20, 21, "h"), clip(source),
                                 whole_vod(vod), span(source, 0, 0.5)};
  for (const size_t index : {size_t{0}, size_t{1}, size_t{2}}) {
    const int64_t into = library.new_edit();
    library.piece(into, vod, 0, 1, 0, std::nullopt, "[]", "x");
    library.piece(into, vod, 1, 2, 1, std::nullopt, "[]", "y");
    ASSERT_TRUE(put_items_in_edit(library.db(), into, puts, {false, index}));
    std::vector<std::string> titles;
    const auto items = list_clip_items(library.db(), into).value();
    for (const ItemRow& item : items)
      if (!item.parent) titles.push_back(item.title);
    std::vector<std::string> expected = {"x", "y"};
    const std::vector<std::string> run = {"r1", "h", "source", "The VOD", "source piece"};
    // At index 1 this gives x, r1, h, source, The VOD, source piece, y; at index 2 the run follows
    // both old items.
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(index), run.begin(), run.end());
    EXPECT_EQ(titles, expected) << "at " << index;
    EXPECT_TRUE(library.positions_dense(into)) << "at " << index;
  }
}

TEST_F(PutFixture, RefusalsUndoTheWholeList) {
  // No duration is stored for this VOD, so a put of the whole of it has no end to use. The next
  // one has a known duration of 0, which fails as an empty range instead.
  const int64_t unknown = library.add_vod("b", std::nullopt, "Unknown");
  const int64_t empty = library.add_vod("c", 0.0);
  struct Case {
    Put put;
    std::string message;
  };
  const Case cases[] = {
      {whole_vod(unknown), "How long \u201cUnknown\u201d is isn't known yet."},
      {whole_vod(empty), "A clip has to end after it starts."},
      {range(100, 120), "That's past the end of the video."},
      {range_of(999, 1, 2), "That VOD is gone."},
      {clip(edit), "A clip can't go inside itself."},
      {highlight(vod, 5, 4, "h"), "A clip has to end after it starts."},
  };
  for (const Case& c : cases) {
    // A valid put goes first each time, so the count of 0 below shows that work already done is
    // undone when a later put is refused. The edit is shared by all the cases and must still be
    // empty for the next one.
    auto refused = put_items_in_edit(library.db(), edit, {range(1, 2, "first"), c.put}, {});
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(library.scalar("SELECT count(*) FROM items WHERE clip_id = ?1", edit), 0);
  }
  EXPECT_EQ(put_items_in_edit(library.db(), 999, {range(1, 2)}, {}).error().text(), "That edit is gone.");
  // The revision must not move either, or a refused list would look like a change to the edit.
  EXPECT_EQ(library.revision(edit), 0);
}

TEST_F(PutFixture, WhatEachKindBecomes) {
  // Words spoken from 10 s give the untitled range 10 to 20 its title, "hi". Nothing is said after
  // 90 s, so that range falls back on its start time: 90 s reads as 1:30.
  library.exec("INSERT INTO segments (vod_id, start, end, text, words) VALUES (?1, 10, 12, 'hi', ?2)", vod,
               R"([{"text":"hi","start":10,"end":11}])");
  const int64_t whole = library.whole_of(vod);
  library.mark(whole, vod, "chapter", 10.5, std::nullopt, "c");
  const int64_t source = library.new_edit("source");
  library.piece(source, vod, 50, 60);
  library.mark(source, vod, "cut", 55);
  library.mark(source, vod, "highlight", 56);
  library.mark(source, vod, "highlight", 80);  // does not play in the clip

  // The range 90 to 500 starts inside the 100-second VOD, so it is shortened to 90 to 100 rather
  // than refused; a range starting at 100 is refused.
  ASSERT_TRUE(put_items_in_edit(
      library.db(), edit,
      {range(90, 500), range(10, 20), highlight(vod, 1, 2, "high"), clip(source), whole_vod(vod)}, {}));
  EXPECT_EQ(top_titles(), (std::vector<std::string>{"Clip at 1:30", "hi", "high", "source", "The VOD"}));
  using Pieces = std::vector<std::tuple<int64_t, double, double>>;
  EXPECT_EQ(library.pieces(edit),
            (Pieces{{vod, 90, 100}, {vod, 10, 20}, {vod, 1, 2}, {vod, 50, 60}, {vod, 0, 100}}));
  // The chapter at 10.5 comes with the range and with the whole VOD; of the
  // clip only its highlight that plays in it.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM marks WHERE clip_id = ?1 AND kind = 'chapter'", edit), 2);
  // That one is the highlight at 56. The cut mark at 55 isn't copied, the highlight at 80 lies
  // outside the piece 50 to 60, and a highlight put adds a piece but no mark of its own.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM marks WHERE clip_id = ?1 AND kind != 'chapter'", edit), 1);

  // Onto the bar: a clip already there adds nothing, a span of the edit is found again.
  auto first =
      put_items_in_edit(library.db(), edit, {highlight(vod, 1, 2, "high"), span(edit, 0, 5)}, {true, {}});
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ(clip_title(library.db(), first->at(0)).value(), "high");
  auto second =
      put_items_in_edit(library.db(), edit, {clip(first->at(0)), span(edit, 0, 5), clip(edit)}, {true, {}});
  // The highlight's clip is already on this bar and the span 0 to 5 matches the clip made for it
  // above, so neither yields an id. The edit itself may be copied onto its own bar, though it
  // can't go inside itself.
  ASSERT_TRUE(second) << second.error().text();
  ASSERT_EQ(second->size(), 1u);  // only the copy of the edit itself
  EXPECT_EQ(clip_title(library.db(), second->at(0)).value(), "edit");
}

}  // namespace
}  // namespace wq
