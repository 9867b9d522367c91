/*
 * Makes a VOD's player and runs the steps by which any document comes to be shown. A VOD's own
 * file becomes a plan of one piece; without one, a plan is built from footage inside the library
 * access and its sources are probed after the player has started. An opening takes a number from
 * the slot, does the slow making with the slot's lock free, and compares the number under that
 * lock before it installs and again before it answers. The listener is set before the install, and
 * drawing waits until the lock is released.
 */
#include "desktop/player/opening.h"

#include "core/footage/footage_download.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/player/player_time.h"
#include "desktop/player/screen.h"
#include "player/clock.h"
#include "player/media_probe.h"

namespace wq {

namespace {

const char* const closed_while_opening = "The player was closed while opening.";
const char* const no_file_here = "This VOD has no file here to play.";

// The frame rate of the picture at the start of the plan and the plan's
// length: the `PlayerStatus` before its `status`.
struct PlanFacts {
  nlohmann::ordered_json fps;
  double duration = 0;
};

PlanFacts facts_of(PlayerState& player) {
  const auto picture = video_info_at(player, 0);
  return {picture ? nlohmann::ordered_json(picture->fps) : nlohmann::ordered_json(nullptr),
          plan_length(player)};
}

}  // namespace

Result<PlayerHandle> open_vod_player(CoreState& core, const FootagePlaces& places, std::int64_t vod_id,
                                     double at) {
  auto ffmpeg = locate_ffmpeg(bin_dir(core.paths.root));
  if (!ffmpeg) return fail("ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.");
  // A failed lookup and an empty one are treated alike: both go on to the footage below.
  auto file = core.library.with([&](LibraryDb& library) { return vod_media_file(library, vod_id); });
  if (file && *file) {
    const std::filesystem::path path(**file);
    auto probed = probe_playable(*ffmpeg, path);
    if (!probed) return fail(probed.error());
    if (!probed->picture) return fail("no picture in the file");
    if (!probed->duration) return fail("the file's length isn't known");
    Plan plan{PlanPiece{.source = path, .length = *probed->duration}};
    // The probe result goes along under the same path the plan names.
    return start_player(*ffmpeg, std::move(plan), sdl_audio_host(), {.at = at, .known = {{path, *probed}}});
  }
  auto plan = core.library.with([&](LibraryDb& library) -> Result<Plan> {
    auto vod = get_vod(library, vod_id);
    if (!vod) return fail(vod.error());
    if (!*vod) return fail("That VOD is gone.");
    const auto& record = **vod;
    if (!record.duration || !(*record.duration > 0)) return fail(no_file_here);
    for (const char* site : {"twitch", "youtube", "kick", "local"})
      if (record.platform == site) return fail(no_file_here);
    return build_plan(*record.duration, footage_for_range(places, library, vod_id, 0, *record.duration));
  });
  if (!plan) return fail(plan.error());
  auto player = start_player(*ffmpeg, *plan, sdl_audio_host(), {.at = at, .hold_at_gaps = true});
  if (!player) return player;
  // The plan was passed to the player without a move, so it is still whole here.
  probe_plan_sources(*player->state, *plan);
  return player;
}

Result<nlohmann::ordered_json> open_document(CommandContext& context, const PlayerWorld& world, Doc doc,
                                             double at, bool play_it, const PlayerMaker& make) {
  PlayerSlot& slot = *world.slot;
  // `fetch_add` gives the old count, so a count of 4 makes this opening number 5. Finding 5 again
  // later means nothing else has counted since.
  const std::uint64_t number = slot.open_count.fetch_add(1) + 1;
  std::optional<PlanFacts> facts;
  {
    std::lock_guard lock(slot.lock);
    // The facts are taken under the lock, and whether they are set also records that the open
    // player already shows `doc`.
    if (slot.open && slot.open->doc == doc) facts = facts_of(*slot.open->player.state);
  }
  const bool fresh_player = !facts;
  if (!facts) {
    auto made = on_blocking_pool(context, [&] { return make(at); });
    if (!made) return fail(made.error());
    // Read before the handle is moved into `fresh` below.
    facts = facts_of(*made->state);
    set_listener(*made->state, player_listener(world, *made->state));
    OpenPlayer fresh{doc, std::move(*made)};
    std::shared_ptr<ScreenWindow> window;
    {
      std::lock_guard lock(slot.lock);
      // If opening 6 began while number 5 was making its player, the count is 6 here, so number 5
      // stops its own player and leaves the slot as it is.
      if (slot.open_count.load() != number) {
        stop_player(slot, fresh);
        return fail(closed_while_opening);
      }
      window = install_player_locked(world, std::move(fresh));
    }
    if (window) window->draw();
  }
  nlohmann::ordered_json out;
  out["fps"] = facts->fps;
  out["duration"] = facts->duration;
  out["status"] = nullptr;
  std::lock_guard lock(slot.lock);
  // The lock was free since the install, or since the kept player was matched, so the slot may by
  // now belong to a later opening.
  if (slot.open_count.load() != number) return fail(closed_while_opening);
  if (slot.open) {
    PlayerState& player = *slot.open->player.state;
    // A new player was already made at `at`; only a kept one has to move.
    if (!fresh_player) seek(player, at);
    if (play_it)
      play(player);
    else
      pause(player);
    const PlayerTime time = take_player_time(player);
    if (world.events) emit_player_time(*world.events, time);
    out["status"] = player_time_json(time);
  }
  return out;
}

}  // namespace wq
