#pragma once
// Registers every command of the VOD library.

namespace wq {

class CommandRegistry;

void register_vod_library_commands(CommandRegistry& registry);

}  // namespace wq
