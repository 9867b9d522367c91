#include "desktop/player/footage_handover.h"

#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "player/clock.h"

namespace wq {

namespace {

bool shows_vod(const PlayerSlot& slot, std::int64_t vod_id) {
  return slot.open && slot.open->doc == Doc{Doc::Kind::vod, vod_id};
}

// Still showing the VOD with the player that was probed for: the VOD opened
// again meanwhile has a player of its own, probed and planned by its opening.
bool shows_vod_with(const PlayerSlot& slot, std::int64_t vod_id, const std::shared_ptr<PlayerState>& probed) {
  return shows_vod(slot, vod_id) && slot.open->player.state == probed;
}

}  // namespace

void switch_player_to_file(PlayerSlot& slot, std::int64_t vod_id, const std::filesystem::path& file,
                           double duration) {
  std::shared_ptr<PlayerState> shown;
  {
    std::lock_guard lock(slot.lock);
    if (!shows_vod(slot, vod_id) || !slot.open->player.state->hold_at_gaps) return;
    shown = slot.open->player.state;
  }
  Plan plan{PlanPiece{.source = file, .length = duration}};
  // Probed here, on the caller's thread, not by the first step or seek
  // into it on the main thread.
  probe_plan_sources(*shown, plan);
  std::lock_guard lock(slot.lock);
  if (!shows_vod_with(slot, vod_id, shown)) return;
  PlayerState& player = *slot.open->player.state;
  if (!player.hold_at_gaps) return;
  replace_plan(player, std::move(plan));
  rebase_clock(player, false);
}

Plan footage_plan(const FootagePlaces& places, LibraryDb& library, std::int64_t vod_id, double duration) {
  return build_plan(duration, footage_for_range(places, library, vod_id, 0, duration));
}

void footage_into_player(PlayerSlot& slot, CoreState& core, const FootagePlaces& places,
                         std::int64_t vod_id) {
  std::shared_ptr<PlayerState> shown;
  {
    std::lock_guard lock(slot.lock);
    if (!shows_vod(slot, vod_id)) return;
    shown = slot.open->player.state;
  }
  auto plan = core.library.with([&](LibraryDb& library) -> std::optional<Plan> {
    auto vod = get_vod(library, vod_id);
    if (!vod || !*vod) return std::nullopt;
    const auto& record = **vod;
    if (!record.duration || record.media || record.source_path) return std::nullopt;
    return footage_plan(places, library, vod_id, *record.duration);
  });
  if (!plan) return;
  // Probed here, on the footage job's thread, not by the first seek into it.
  probe_plan_sources(*shown, *plan);
  std::lock_guard lock(slot.lock);
  if (!shows_vod_with(slot, vod_id, shown)) return;
  PlayerState& player = *slot.open->player.state;
  // The plan was read without the slot's lock: the video job may have stored
  // the file and switched the player to it since (which ends holding at
  // gaps). Footage then has nothing more to give.
  if (!player.hold_at_gaps) return;
  if (current_plan(player) == *plan) return;
  replace_plan(player, std::move(*plan));
}

}  // namespace wq
