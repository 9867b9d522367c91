#pragma once
// The rows of a clip's content tree and their depth-first play order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clips/struck_ranges.h"

namespace wq {

// One items row. An item without a VOD is a group; positions are flicks.
struct ItemRow {
  int64_t id = 0;
  std::optional<int64_t> parent;
  int64_t position = 0;
  std::optional<int64_t> vod_id;
  std::optional<int64_t> start;
  std::optional<int64_t> end;  // none: up to the VOD's end
  std::vector<FlickRange> struck;
  std::string title;
  std::optional<int64_t> origin;

  bool is_group() const { return !vod_id; }
};

// Arranges rows given in (position, id) order depth first: each top-level item,
// and after a group its children, recursively. Items whose parent is missing
// or is a piece are never reached and are left out.
std::vector<ItemRow> order_items_as_tree(std::vector<ItemRow> rows);

}  // namespace wq
