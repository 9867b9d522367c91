#pragma once
// The library's order: VODs (by their whole clip) and edits mixed in one
// order the user arranges, kept as the `position` of their clips rows. Clips
// on a bar have no position and are never part of it. New entries come first
// (the smallest position minus one); a reorder writes 0, 1, 2, ...

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/base/error.h"
#include "core/store/library_db.h"

namespace wq {

enum class LibraryKind { vod, edit };

// An entry as the page names it: a VOD by its id, an edit by its clip id.
struct LibraryItem {
  LibraryKind kind = LibraryKind::vod;
  int64_t id = 0;
  bool operator==(const LibraryItem&) const = default;
};

// By position; at equal positions VODs before edits, then the higher clip id.
Result<std::vector<LibraryItem>> library_order(LibraryDb& db);

// Gives each item its index as position, in one transaction (or the
// caller's). Items that name no entry change nothing; an item listed twice
// keeps its last index.
Result<void> set_library_positions(LibraryDb& db, const std::vector<LibraryItem>& items);

// {"kind": "vod"|"edit", "id": integer}; other keys are skipped.
Result<LibraryItem> library_item_from_json(const nlohmann::json& value);
nlohmann::ordered_json library_items_json(const std::vector<LibraryItem>& items);

}  // namespace wq
