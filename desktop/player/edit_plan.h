#pragma once
// An edit as one plan for the player: its pieces one after another, each
// with its struck ranges left out, each played from its VOD's file or its
// footage, black where nothing covers it yet. Building it also asks the
// footage job for the footage the edit still misses.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/footage/footage_lookup.h"
#include "player/timeline.h"

namespace wq {

struct CoreState;

// The layout of one plan piece for the page.
struct PlanSpan {
  double at = 0;
  double length = 0;
  std::optional<std::int64_t> piece_id;
  bool footage = false;
};

struct EditPlan {
  Plan plan;
  std::vector<PlanSpan> spans;  // one per plan piece, in order
};

// Reads the edit under the library's write lock (twice: before and after the
// footage requests, which are made without it).
Result<EditPlan> edit_plan(CoreState& core, const FootagePlaces& places, std::int64_t edit_id);

// [{at, length, piece_id, footage}, …]
nlohmann::ordered_json plan_spans_json(const std::vector<PlanSpan>& spans);

}  // namespace wq
