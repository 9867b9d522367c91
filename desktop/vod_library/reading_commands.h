#pragma once
// The commands that read the library for the page: the library order and
// its rewrite, a VOD's transcript lines and captions.

namespace wq {

class CommandRegistry;

void register_reading_commands(CommandRegistry& registry);

}  // namespace wq
