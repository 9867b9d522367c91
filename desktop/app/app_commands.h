#pragma once
// The command handler's own two commands: `avatar_base` and `quit_app`.

namespace wq {

class CommandRegistry;

void register_app_commands(CommandRegistry& registry);

}  // namespace wq
