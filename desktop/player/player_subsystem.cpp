// The native player: the screen it draws into, put in the main window once
// the window exists and closed before the window goes, and the page's
// commands over it.

#include <cstdio>

#include "desktop/app_core/app.h"
#include "desktop/commands/registry.h"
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

void register_player_commands(CommandRegistry& registry) {
  register_screen_commands(registry);
}

}  // namespace

extern const Subsystem player_subsystem = {
    .name = "player",
    .prepare = register_screen,
    .on_window = put_screen_in,
    .register_commands = register_player_commands,
    .close_window_parts = close_screen,
};

}  // namespace wq
