#pragma once
// The page's player commands: opening a VOD or an edit, closing, the
// transport (play, pause, seek, step, speed, volume), the pictures (the
// still on the screen, previews of any time, the frame presented last), the
// embedded site players this build never takes over, and the test-only
// figures. The player's state (`PlayerSlot`) and the `Screen` are managed
// state the subsystem registers.

namespace wq {

class CommandRegistry;

void register_player_commands(CommandRegistry& registry);

// The picture commands, from picture_commands.cpp.
void register_picture_commands(CommandRegistry& registry);

}  // namespace wq
