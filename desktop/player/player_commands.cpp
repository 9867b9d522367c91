/*
 * Turns the page's player commands into changes of the one player held in the shared slot. Opening
 * commands gather their request, then hand `open_document` a function that makes the player, so a
 * VOD and an edit differ only in that function. Transport commands share one frame that changes
 * the player, takes its time and sends the event under the slot's lock. New plans for an edit are
 * built with that lock free and numbered, so that a slow build can't replace a newer plan. Where
 * both are needed, `applied_lock` is taken before the slot's lock.
 */
#include "desktop/player/player_commands.h"

#include <algorithm>
#include <cmath>

#include "core/footage/footage_download.h"
#include "core/store/paths.h"
#include "core/tools/tool_location.h"
#include "core/vods/vod_files.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/config/app_permissions.h"
#include "desktop/player/edit_plan.h"
#include "desktop/player/footage_handover.h"
#include "desktop/player/opening.h"
#include "desktop/player/player_time.h"
#include "desktop/player/screen.h"
#include "player/clock.h"

namespace wq {

namespace {

const char* const no_player = "No player is open.";
const char* const ffmpeg_missing =
    "ffmpeg isn't installed. Wrenquill needs it to read and cut audio and video.";
const char* const no_takeover = "a site's player isn't taken over in this build";

// Only a missing slot fails here; the screen is passed on as the lookup gives it.
Result<PlayerWorld> world_of(CommandContext& context) {
  auto slot = context.state<PlayerSlot>();
  if (!slot) return fail(slot.error());
  return PlayerWorld{*slot, context.env().state->get<Screen>(), &context.events()};
}

// The transport frame: under the slot's lock, the change, a snapshot and its
// event; the snapshot is the answer.
template <typename Change>
Result<Answer> transport(CommandContext& context, Change change) {
  auto world = world_of(context);
  if (!world) return fail(world.error());
  PlayerTime time;
  {
    std::lock_guard lock(world->slot->lock);
    if (!world->slot->open) return fail(no_player);
    PlayerState& player = *world->slot->open->player.state;
    // The change runs with the slot's lock held, so it must not take that lock again, and whatever
    // it needs from the arguments is read beforehand.
    change(player);
    time = take_player_time(player);
    // Sent before the lock is released, so the events of two transport commands leave in the order
    // of their changes.
    emit_player_time(*world->events, time);
  }
  return Answer::of(player_time_json(time));
}

// After a VOD opened: its video file may have arrived while it opened from
// footage.
void take_arrived_file(PlayerSlot& slot, CoreState& core, std::int64_t vod_id) {
  // Only copies of the path and length leave the library access; the switch below runs after it
  // has ended.
  auto arrived = core.library.with([&](LibraryDb& library) -> std::optional<std::pair<std::string, double>> {
    auto vod = get_vod(library, vod_id);
    if (!vod || !*vod) return std::nullopt;
    const auto& record = **vod;
    // A VOD that plays from a `source_path` is left alone, as is one with no media recorded or no
    // known length.
    if (!record.media || record.source_path || !record.duration) return std::nullopt;
    auto file = vod_media_file(library, vod_id);
    if (!file || !*file) return std::nullopt;
    return std::pair(**file, *record.duration);
  });
  if (arrived) switch_player_to_file(slot, vod_id, arrived->first, arrived->second);
}

// What both opening commands read first: the document's id, the time to
// open at and whether to play, the player's world, the core state and where
// the running program finds footage.
struct OpenRequest {
  std::int64_t id;
  double at;
  bool play;
  PlayerWorld world;
  // A share of the core state, held for as long as the request lives, since the player is made
  // from it on another thread.
  std::shared_ptr<CoreState> core;
  FootagePlaces places;
};

// Reads the arguments before it looks up any state. A missing slot or core state ends the request
// here, before an opening number is taken.
Result<OpenRequest> open_request(CommandContext& context) {
  const auto id = context.args().get<std::int64_t>("id");
  const auto at = context.args().get<double>("at");
  const auto play_it = context.args().get<bool>("play");
  auto world = world_of(context);
  if (!world) return fail(world.error());
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  FootagePlaces places = footage_places(**core, context.env().state->get<FootageSlot>());
  return OpenRequest{id, at, play_it, std::move(*world), std::move(*core), std::move(places)};
}

Result<Answer> player_open(CommandContext& context) {
  auto request = open_request(context);
  if (!request) return fail(request.error());
  OpenRequest& open = *request;
  auto status = open_document(context, open.world, Doc{Doc::Kind::vod, open.id}, open.at, open.play,
                              [&](double at) { return open_vod_player(*open.core, open.places, open.id, at); });
  if (!status) return fail(status.error());
  // Runs only after a successful opening. The answer was settled before this, so its `fps` and
  // `duration` are those of the player as it was opened, even if the file is switched in now.
  on_blocking_pool(context, [&] { take_arrived_file(*open.world.slot, *open.core, open.id); });
  return Answer::of(std::move(*status));
}

Result<Answer> player_open_edit(CommandContext& context) {
  auto request = open_request(context);
  if (!request) return fail(request.error());
  OpenRequest& open = *request;
  auto status = open_document(context, open.world, Doc{Doc::Kind::edit, open.id}, open.at, open.play,
                              [&](double at) -> Result<PlayerHandle> {
                                auto ffmpeg = locate_ffmpeg(bin_dir(open.core->paths.root));
                                if (!ffmpeg) return fail(ffmpeg_missing);
                                auto plan = edit_plan(*open.core, open.places, open.id);
                                if (!plan) return fail(plan.error());
                                // Unlike a VOD opened from footage, an edit's player is started
                                // without asking it to hold at gaps.
                                auto player = start_player(*ffmpeg, plan->plan, sdl_audio_host(), {.at = at});
                                // The sources are probed once the player exists. A failed start
                                // skips this and is returned as the error.
                                if (player) probe_plan_sources(*player->state, plan->plan);
                                return player;
                              });
  if (!status) return fail(status.error());
  return Answer::of(std::move(*status));
}

// The edit's layout on the player's timeline; the open player of that edit
// takes the new plan unless a newer request's plan came first.
Result<Answer> player_plan(CommandContext& context) {
  const auto id = context.args().get<std::int64_t>("id");
  auto world = world_of(context);
  if (!world) return fail(world.error());
  auto core = context.state<CoreState>();
  if (!core) return fail(core.error());
  PlayerSlot& slot = *world->slot;
  // The number is taken before the build, so it follows the order in which requests came and not
  // the order in which their builds finish.
  const std::uint64_t number = slot.plan_count.fetch_add(1) + 1;
  const FootagePlaces places = footage_places(**core, context.env().state->get<FootageSlot>());
  auto plan = on_blocking_pool(context, [&]() -> Result<EditPlan> {
    auto built = edit_plan(**core, places, id);
    if (!built) return built;
    // The open edit's cache gets the new plan's files before the plan goes in.
    std::shared_ptr<PlayerState> shown;
    {
      // The lock is held just long enough to copy the pointer; the probing below runs without it,
      // so transport commands needn't wait for it.
      std::lock_guard lock(slot.lock);
      if (slot.open && slot.open->doc == Doc{Doc::Kind::edit, id}) shown = slot.open->player.state;
    }
    if (shown) probe_plan_sources(*shown, built->plan);
    return built;
  });
  if (!plan) return fail(plan.error());
  {
    // Held over both the comparison and the replacement. If it were released in between, an older
    // plan could go in after a newer one.
    std::lock_guard applied(slot.applied_lock);
    // Say requests 4 and 5 overlap and 5 finishes first: it sets `applied_plan` to 5, and 4 then
    // fails 5 < 4 and leaves the player alone. Request 4 still answers with the spans of its own
    // plan.
    if (slot.applied_plan < number) {
      // Recorded even when the edit isn't open, so an older request is turned away in that case
      // too.
      slot.applied_plan = number;
      std::lock_guard lock(slot.lock);
      // Checked again because another document may have been opened during the build.
      if (slot.open && slot.open->doc == Doc{Doc::Kind::edit, id})
        replace_plan(*slot.open->player.state, std::move(plan->plan));
    }
  }
  // Only `plan` may have been moved away above; `spans` is still intact.
  return Answer::of(plan_spans_json(plan->spans));
}

void register_test_commands(CommandRegistry& registry) {
  registry.add("player_decoders_started", [](CommandContext& context) -> Result<Answer> {
    auto slot = context.state<PlayerSlot>();
    if (!slot) return fail(slot.error());
    // The slot's own counts are the starting point, and the open player's are added to them. With
    // no player open they are the whole answer.
    std::uint64_t video = (*slot)->video_decoders_before.load();
    std::uint64_t audio = (*slot)->audio_decoders_before.load();
    {
      std::lock_guard lock((*slot)->lock);
      if ((*slot)->open) {
        const PlayerFigures figures = (*slot)->open->player.state->counters.figures();
        video += figures.decoders_started;
        audio += figures.audio_decoders_started;
      }
    }
    return Answer::of({{"video", video}, {"audio", audio}});
  });
  registry.add("e2e_player_state", [](CommandContext& context) -> Result<Answer> {
    auto slot = context.state<PlayerSlot>();
    if (!slot) return fail(slot.error());
    std::lock_guard lock((*slot)->lock);
    if (!(*slot)->open) return Answer::null();
    PlayerState& player = *(*slot)->open->player.state;
    const PlayerFigures figures = player.counters.figures();
    nlohmann::ordered_json out;
    out["presented"] = figures.frames_presented;
    out["dropped"] = figures.frames_dropped;
    // Both lateness figures are turned from seconds into milliseconds: 0.012 is answered as 12.
    out["lateness_max_ms"] = figures.lateness_max * 1000;
    out["lateness_p99_ms"] = figures.lateness_p99 * 1000;
    std::uint64_t generation = 0;
    ClockKind kind = ClockKind::system;
    bool has_sound = false;
    {
      // These three are copied under one hold of the clock's lock, so they belong to the same
      // moment. That lock is taken inside the slot's lock and released before `plan_length` is
      // called.
      std::lock_guard clock(player.clock_lock);
      generation = player.generation;
      kind = player.clock_kind;
      has_sound = player.has_sound;
    }
    out["clock"] = kind == ClockKind::system         ? "system"
                   : kind == ClockKind::audio_output ? "audio"
                                                     : "fresh_audio";
    out["generation"] = generation;
    out["has_sound"] = has_sound;
    out["hold_at_gaps"] = player.hold_at_gaps.load();
    out["plan_length"] = plan_length(player);
    return Answer::of(std::move(out));
  });
}

}  // namespace

void register_player_commands(CommandRegistry& registry) {
  registry.add("player_open", player_open);
  registry.add("player_open_edit", player_open_edit);
  registry.add("player_plan", player_plan);
  registry.add("player_close", [](CommandContext& context) -> Result<Answer> {
    // Closing can't fail for the page: without a slot there is nothing to close, and the answer is
    // null all the same.
    if (auto world = world_of(context)) close_player(*world);
    return Answer::null();
  });
  registry.add("player_play", [](CommandContext& context) { return transport(context, play); });
  registry.add("player_pause", [](CommandContext& context) { return transport(context, pause); });
  registry.add("player_seek", [](CommandContext& context) {
    const auto time = context.args().get<double>("time");
    const auto play_it = context.args().get<bool>("play");
    return transport(context, [&](PlayerState& player) {
      seek(player, time);
      // When `play` is false nothing is added to the seek; the command makes no call to `pause`.
      if (play_it) play(player);
    });
  });
  registry.add("player_step", [](CommandContext& context) {
    const auto frames = context.args().get<std::int64_t>("frames");
    return transport(context, [&](PlayerState& player) {
      // Pausing comes first so that the position read next is no longer running on while the step
      // is worked out.
      pause(player);
      const double at = player_position(player);
      // The rate is that of the picture at this position, or 30 when none is known there.
      const double fps = usable_fps(fps_at(player, at).value_or(30));
      // At 25 frames a second, one frame on from 2.0 s seeks to 2.04 and a count of -1 to 1.96.
      seek(player, at + static_cast<double>(frames) / fps);
    });
  });
  registry.add("player_set_speed", [](CommandContext& context) {
    const auto speed = context.args().get<double>("speed");
    // A speed outside the range is brought to its nearer end and not refused: 10 becomes 4 and 0
    // becomes 0.25.
    return transport(context, [&](PlayerState& player) { set_speed(player, std::clamp(speed, 0.25, 4.0)); });
  });
  // Doesn't go through `transport`: a change of volume sends no time event and answers null.
  registry.add("player_set_volume", [](CommandContext& context) -> Result<Answer> {
    const auto volume = context.args().get<float>("volume");
    auto world = world_of(context);
    if (!world) return fail(world.error());
    std::lock_guard lock(world->slot->lock);
    if (!world->slot->open) return fail(no_player);
    set_volume(*world->slot->open->player.state, volume);
    return Answer::null();
  });
  // The answer is false, and opening or appending fails with a message. `embed_close` still
  // succeeds, so a page can close without having opened anything.
  registry.add("embed_takeover", [](CommandContext&) -> Result<Answer> { return Answer::of(false); });
  registry.add("embed_open", [](CommandContext& context) -> Result<Answer> {
    (void)context.args().get<std::int64_t>("vodId");
    (void)context.args().get<double>("at");
    return fail(no_takeover);
  });
  registry.add("embed_append", [](CommandContext&) -> Result<Answer> { return fail(no_takeover); });
  registry.add("embed_close", [](CommandContext& context) -> Result<Answer> {
    (void)context.args().get<std::uint64_t>("token");
    return Answer::null();
  });
  register_picture_commands(registry);
  // The test commands exist only in builds that ask for them; elsewhere their names aren't
  // registered from here.
  if (test_commands_built()) register_test_commands(registry);
}

}  // namespace wq
