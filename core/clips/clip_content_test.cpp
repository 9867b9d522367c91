/*
 * Checks the content functions against real rows: content read from one clip and written to
 * another comes back equal, positions stay without gaps, and owners' revisions rise only when they
 * should. The fixture gives each test two VODs. Setup often writes positions with gaps or changes
 * rows by SQL, so that the functions have something to put right.
 */
#include "core/clips/clip_content.h"

#include <gtest/gtest.h>

#include "core/clips/testing/model_fixture.h"

namespace wq {
namespace {

struct ContentFixture : ::testing::Test {
  testing::ModelLibrary library;
  int64_t a = library.add_vod("a");
  int64_t b = library.add_vod("b");

  // Lists the ids in the order of list_clip_items, so an index into the result is the item's place
  // at the top level.
  std::vector<int64_t> top_level(int64_t clip) {
    std::vector<int64_t> ids;
    const auto items = list_clip_items(library.db(), clip).value();
    for (const ItemRow& item : items)
      if (!item.parent) ids.push_back(item.id);
    return ids;
  }
};

TEST_F(ContentFixture, ReadAndReplaceRoundTrip) {
  const int64_t source = library.new_edit("source");
  // The positions 5, 7, 9 and 8 have gaps on purpose. The copy must come out numbered from 0
  // within each parent.
  const int64_t g = library.group(source, 5, "group");
  library.piece(source, a, 1, 2, 7, g, "[[1,2]]", "first");
  library.piece(source, b, 3, std::nullopt, 9, g);
  library.piece(source, a, 4, 5, 8);
  const int64_t mark = library.mark(source, a, "chapter", 1.5, 1.75, "intro");
  library.exec("UPDATE marks SET people = '[\"x\",\"y\"]', source = 'annotations' WHERE id = ?1", mark);

  const auto content = read_clip_content(library.db(), source).value();
  ASSERT_TRUE(content);
  const int64_t copy = library.new_edit("copy");
  ASSERT_TRUE(replace_clip_content(library.db(), copy, *content));
  const auto again = read_clip_content(library.db(), copy).value();
  EXPECT_EQ(again->title, "source");
  // Equal although ids and positions differ, since a ContentItem holds neither; parents are
  // compared as list indexes.
  EXPECT_EQ(again->items, content->items);
  ASSERT_EQ(again->marks.size(), 1u);
  EXPECT_NE(again->marks[0].id, mark);
  EXPECT_EQ(again->marks[0].people, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(again->marks[0].end_at, 1.75);
  EXPECT_EQ(again->marks[0].source, "annotations");
  EXPECT_TRUE(library.positions_dense(copy));
  // Title, items and marks were replaced as one change, so the revision rose once.
  EXPECT_EQ(library.revision(copy), 1);

  // Pieces and marks of a VOD that is gone are left out; their group stays.
  library.exec("DELETE FROM vods WHERE id = ?1", b);
  ASSERT_TRUE(replace_clip_content(library.db(), copy, *content));
  // The group, its first piece and the bare piece remain; only the piece of b is missing.
  EXPECT_EQ(library.scalar("SELECT count(*) FROM items WHERE clip_id = ?1", copy), 3);
  EXPECT_EQ(library.scalar("SELECT count(*) FROM items WHERE clip_id = ?1 AND kind = 'group'", copy), 1);
  EXPECT_TRUE(library.positions_dense(copy));

  auto gone = replace_clip_content(library.db(), 999, *content);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "That clip is gone.");
  EXPECT_EQ(read_clip_content(library.db(), 999).value(), std::nullopt);
}

TEST_F(ContentFixture, ReorderAndInsertGroupKeepPositionsDense) {
  const int64_t edit = library.new_edit();
  std::vector<int64_t> items;
  for (int i = 0; i < 4; ++i) items.push_back(library.piece(edit, a, i, i + 1, i * 3));
  struct Case {
    std::optional<size_t> index;
    size_t expected_place;
  };
  // The cases run one after another on the same edit, each starting from the order the last one
  // left. 99 and no index both mean the last of four places.
  for (const Case c : {Case{0, 0}, Case{99, 3}, Case{std::nullopt, 3}, Case{1, 1}}) {
    ASSERT_TRUE(reorder_siblings(library.db(), edit, items[2], c.index));
    const auto order = top_level(edit);
    EXPECT_EQ(order[c.expected_place], items[2]);
    EXPECT_TRUE(library.positions_dense(edit));
  }

  // Starts are plain flicks here, so the second piece begins at 5 flicks and not at 5 seconds.
  ClipContent inner{"inner",
                    {{std::nullopt, a, 0, flicks_from_seconds(1), std::nullopt, "p1", {}},
                     {std::nullopt, a, 5, flicks_from_seconds(6), std::nullopt, "p2", {}}},
                    {}};
  // Index 2 puts the group third among what are now five top-level items, and its children keep
  // the order of the list.
  const int64_t group = insert_group(library.db(), edit, inner, 2).value();
  EXPECT_EQ(top_level(edit)[2], group);
  const auto children = list_clip_items(library.db(), edit).value();
  std::vector<std::string> titles;
  for (const ItemRow& item : children)
    if (item.parent == group) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_TRUE(library.positions_dense(edit));
}

TEST_F(ContentFixture, ClipRowsIdsBarsAndDeletion) {
  const int64_t first = library.new_edit();
  const int64_t second = library.new_edit();
  // A new edit takes the position one below the previous newest, so it sorts first without
  // renumbering the others.
  EXPECT_EQ(library.scalar("SELECT position FROM clips WHERE id = ?1", second),
            library.scalar("SELECT position FROM clips WHERE id = ?1", first) - 1);

  const int64_t shown = library.new_bar_clip(first);
  const int64_t hidden = library.new_bar_clip(first);
  // The hidden clip at 4 still counts when the next one is placed, so that one gets 5 and not a
  // place it would share later.
  library.exec("UPDATE clips SET shown = 0, bar_position = 4 WHERE id = ?1", hidden);
  const int64_t third = library.new_bar_clip(first);
  EXPECT_EQ(library.scalar("SELECT bar_position FROM clips WHERE id = ?1", third), 5);

  ASSERT_TRUE(delete_clip_row(library.db(), hidden));
  // The owner's revision stays at 0 for the hidden clip and rises to 1 for the shown one.
  EXPECT_EQ(library.revision(first), 0);
  ASSERT_TRUE(delete_clip_row(library.db(), third));
  EXPECT_EQ(library.revision(first), 1);
  ASSERT_TRUE(delete_clip_row(library.db(), third));  // already gone
  const int64_t next = library.new_edit();
  // The clip with the highest id was just deleted, and its id isn't given out again; an old id
  // can't come to mean a new clip.
  EXPECT_GT(next, third);
  EXPECT_EQ(is_bar_clip(library.db(), shown).value(), true);
  EXPECT_EQ(is_bar_clip(library.db(), first).value(), false);
  EXPECT_EQ(is_bar_clip(library.db(), 999).value(), std::nullopt);
}

TEST_F(ContentFixture, MarkRowsAndUnusedVods) {
  const int64_t edit = library.new_edit();
  struct Case {
    std::vector<std::string> people;
    std::optional<double> end;
    std::optional<std::string> stored_people;
    std::optional<int64_t> stored_end;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, std::nullopt},
      {{"ann", "bo \"b\""}, 1.5, R"(["ann","bo \"b\""])", 1'058'400'000},
      {{}, std::nan(""), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    MarkRow mark{0, a, "chapter", 7, std::nullopt, c.end, {}, {}, "user", c.people, {}, {}};
    const int64_t id = insert_mark(library.db(), edit, mark).value();
    EXPECT_EQ(library.conn().query_text("SELECT people FROM marks WHERE id = ?1", id).value(),
              c.stored_people);
    EXPECT_EQ(library.conn().query_int64("SELECT end_at FROM marks WHERE id = ?1", id).value(), c.stored_end);
  }

  const int64_t piece = library.piece(edit, a, 0, 1);
  // Once the whole clips are deleted, only the edit's piece still uses a, and nothing uses b.
  // Deleting that piece frees a as well, while both VOD rows stay in the table.
  library.exec("DELETE FROM clips WHERE whole_of = ?1", a);
  library.exec("DELETE FROM clips WHERE whole_of = ?1", b);
  EXPECT_EQ(unused_vod_ids(library.db()).value(), (std::vector<int64_t>{b}));
  library.exec("DELETE FROM items WHERE id = ?1", piece);
  EXPECT_EQ(unused_vod_ids(library.db()).value(), (std::vector<int64_t>{a, b}));
}

}  // namespace
}  // namespace wq
