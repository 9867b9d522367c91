#pragma once
// The footage commands of the page: `clear_footage` deletes the footage no
// edit needs, `footage_bytes` measures the footage folder, and `vod_frame`
// answers a JPEG still of a VOD from its footage (an empty body when there
// is none at that time).

namespace wq {

class CommandRegistry;

void register_footage_commands(CommandRegistry& registry);

}  // namespace wq
