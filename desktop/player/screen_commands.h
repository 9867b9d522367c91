#pragma once
// The page's screen commands, all on the main thread: `set_screen` places,
// stacks or hides the screen, `set_screen_overlay` replaces the picture
// over the video, `player_available` tells whether the page can play on a
// screen, and `screen_under` whether it can lie under the page (never, here:
// an X11 child window can't sit under its parent's web view).

namespace wq {

class CommandRegistry;

void register_screen_commands(CommandRegistry& registry);

}  // namespace wq
