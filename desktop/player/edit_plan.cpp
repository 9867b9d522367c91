/*
 * Turns an edit's piece tree into a player plan and matching spans for the page. A first pass
 * finds the ranges that need footage and hands them to the request callback, if one is set; a
 * second builds the plan. A tree that can't be read ends either pass with its error.
 */
#include "desktop/player/edit_plan.h"

#include "core/clips/edit_timeline.h"
#include "core/footage/edit_footage.h"
#include "desktop/app_core/core_state.h"
#include "player/pieces_plan.h"

namespace wq {

Result<EditPlan> edit_plan(CoreState& core, const FootagePlaces& places, std::int64_t edit_id) {
  auto needed = core.library.with([&](LibraryDb& library) -> Result<std::vector<FootageRequest>> {
    auto pieces = clip_item_tree(library, edit_id);
    if (!pieces) return fail(pieces.error());
    return ranges_needing_footage(places, library, *pieces);
  });
  if (!needed) return fail(needed.error());
  core.request_footage.with([&](auto& request) {
    if (request) request(*needed);
  });
  // The tree is read afresh: the lock was released in between, so the edit may have changed.
  auto plan = core.library.with([&](LibraryDb& library) -> Result<Plan> {
    auto pieces = clip_item_tree(library, edit_id);
    if (!pieces) return fail(pieces.error());
    return plan_of_pieces(places, library, *pieces);
  });
  if (!plan) return fail(plan.error());
  EditPlan out{std::move(*plan), {}};
  // Walks `out.plan`, as `plan` was moved from; a piece without a source gets `footage` false.
  for (const PlanPiece& piece : out.plan)
    out.spans.push_back({piece.start, piece.length, piece.item, piece.source.has_value()});
  return out;
}

nlohmann::ordered_json plan_spans_json(const std::vector<PlanSpan>& spans) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const PlanSpan& span : spans) {
    nlohmann::ordered_json one;
    one["at"] = span.at;
    one["length"] = span.length;
    // Without an id the key stays, holding null.
    one["piece_id"] =
        span.piece_id ? nlohmann::ordered_json(*span.piece_id) : nlohmann::ordered_json(nullptr);
    one["footage"] = span.footage;
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace wq
