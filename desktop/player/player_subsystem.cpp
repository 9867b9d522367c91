// The native player: the screen it draws into, put in the main window once
// the window exists and closed before the window goes; the open player with
// its hand-overs to the fetching jobs; and the page's commands over both.

#include <cstdio>

#include "core/footage/footage_download.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/registry.h"
#include "desktop/player/footage_handover.h"
#include "desktop/player/open_player.h"
#include "desktop/player/opening.h"
#include "desktop/player/player_commands.h"
#include "desktop/player/screen.h"
#include "desktop/player/screen_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

void put_screen_in(App& app, WebWindow& window) {
  if (auto put = put_screen_in_window(app, window); !put)
    std::fprintf(stderr, "The player's screen couldn't be put in the window: %s\n",
                 put.error().text().c_str());
}

void prepare_player(App& app) {
  register_screen(app);
  app.state.manage(std::make_shared<PlayerSlot>());
}

// Gives the fetching jobs the open player's two hand-overs, and the
// storyboards job its look at what plays. The footage slot is looked up at
// each call: it is registered by another subsystem.
void give_hand_overs(App& app) {
  auto core = app.state.get<CoreState>();
  auto slot = app.state.get<PlayerSlot>();
  if (!core || !slot) return;
  std::weak_ptr<PlayerSlot> weak = slot;
  core->switch_player_to_file.with([&](auto& hand_over) {
    hand_over = [weak](std::int64_t vod_id, const std::filesystem::path& file, double duration) {
      if (auto held = weak.lock()) switch_player_to_file(*held, vod_id, file, duration);
    };
  });
  core->plays_without_vod.with([&](auto& hook) {
    hook = [weak, &state = *core](std::int64_t vod_id) {
      auto held = weak.lock();
      return held && plays_without_vod(*held, state, vod_id);
    };
  });
  core->footage_into_player.with([&](auto& hand_over) {
    hand_over = [weak, &app, &state = *core](std::int64_t vod_id) {
      if (auto held = weak.lock())
        footage_into_player(*held, state, footage_places(state, app.state.get<FootageSlot>()), vod_id);
    };
  });
}

void register_commands(CommandRegistry& registry) {
  register_screen_commands(registry);
  register_player_commands(registry);
}

}  // namespace

extern const Subsystem player_subsystem = {
    .name = "player",
    .prepare = prepare_player,
    .create_state = give_hand_overs,
    .on_window = put_screen_in,
    .register_commands = register_commands,
    .close_window_parts = close_screen,
};

}  // namespace wq
