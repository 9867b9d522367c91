/*
 * Follows one library through adding, reordering, reopening and a forced tie, then checks the JSON
 * form of the entries. The steps of the first test build on each other's positions, so their order
 * matters.
 */
#include "core/clips/library_order.h"

#include <gtest/gtest.h>

#include "core/vods/new_clip_row.h"
#include "core/vods/testing/row_fixture.h"

namespace wq {
namespace {

using enum LibraryKind;

TEST(LibraryOrder, NewEntriesComeFirstAndAReorderSurvivesAReopen) {
  testing::RowLibrary library;
  EXPECT_EQ(*library_order(library.db()), std::vector<LibraryItem>{});
  const int64_t first = library.add_vod("a");
  const int64_t second = library.add_vod("b");
  const int64_t edit = *new_clip_row(library.conn(), "An edit", std::nullopt);
  // An entry added later gets a smaller position, so the newest comes first.
  EXPECT_EQ(*library_order(library.db()),
            (std::vector<LibraryItem>{{LibraryKind::edit, edit}, {vod, second}, {vod, first}}));

  // An item twice keeps its last index; unknown ids and a VOD named as an
  // edit change nothing.
  ASSERT_TRUE(set_library_positions(
      library.db(), {{vod, second},
                     {vod, first},
                     {LibraryKind::edit, 999},
                     {LibraryKind::edit, library.scalar("SELECT id FROM clips WHERE whole_of = ?1", first)},
                     {vod, second}}));
  // The second VOD was written as 0 and then as 4, and the first as 1. The edit keeps its old
  // position, still the smallest, because neither edit item matched a row.
  LibraryDb again = library.open_again();
  EXPECT_EQ(*library_order(again),
            (std::vector<LibraryItem>{{LibraryKind::edit, edit}, {vod, first}, {vod, second}}));

  // At equal positions VODs come before edits.
  library.exec("UPDATE clips SET position = 1 WHERE id = ?1", edit);
  // The first VOD also has position 1 from the reorder, so this is a real tie, and the VOD wins
  // it.
  EXPECT_EQ(*library_order(library.db()),
            (std::vector<LibraryItem>{{vod, first}, {LibraryKind::edit, edit}, {vod, second}}));
  const int64_t newest = library.add_vod("c");
  EXPECT_EQ(library_order(library.db())->front(), (LibraryItem{vod, newest}));
}

TEST(LibraryOrder, ItemsReadFromJson) {
  EXPECT_EQ(*library_item_from_json({{"kind", "edit"}, {"id", 4}, {"x", 1}}),
            (LibraryItem{LibraryKind::edit, 4}));
  // Among the refusals are an unknown kind, a fractional id and a value that is not an object.
  for (const nlohmann::json& bad :
       {nlohmann::json{{"kind", "clip"}, {"id", 1}}, nlohmann::json{{"kind", "vod"}},
        nlohmann::json{{"id", 1}}, nlohmann::json{{"kind", "vod"}, {"id", 1.5}}, nlohmann::json(3)})
    EXPECT_FALSE(library_item_from_json(bad)) << bad;
  // Compared as text because the order of the keys is part of what is checked.
  EXPECT_EQ(library_items_json({{vod, 2}, {LibraryKind::edit, 3}}).dump(),
            R"([{"kind":"vod","id":2},{"kind":"edit","id":3}])");
}

}  // namespace
}  // namespace wq
