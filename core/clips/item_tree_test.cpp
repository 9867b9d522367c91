#include "core/clips/item_tree.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

ItemRow item(int64_t id, std::optional<int64_t> parent, bool group) {
  ItemRow row;
  row.id = id;
  row.parent = parent;
  if (!group) row.vod_id = 1;
  return row;
}

std::vector<int64_t> ids(const std::vector<ItemRow>& rows) {
  std::vector<int64_t> out;
  for (const ItemRow& row : rows) out.push_back(row.id);
  return out;
}

TEST(ItemTree, DepthFirstAndUnreachableLeftOut) {
  // Rows come in (position, id) order.
  const std::vector<ItemRow> rows = {
      item(1, std::nullopt, true),  // group
      item(5, 1, false),
      item(2, std::nullopt, false),
      item(6, 1, true),  // nested group
      item(7, 6, false),
      item(8, 2, false),   // under a piece: never reached
      item(9, 99, false),  // missing parent
      item(10, 11, true),  // a cycle
      item(11, 10, true),
  };
  EXPECT_EQ(ids(order_items_as_tree(rows)), (std::vector<int64_t>{1, 5, 6, 7, 2}));
}

}  // namespace
}  // namespace wq
