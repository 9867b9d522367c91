#pragma once
// The commands that ask a VOD's site: `refresh_details` (the channel's login
// and address asked again and stored), and the playable addresses of the
// page's site players, `twitch_clip_video` and `kick_stream`.

namespace wq {

class CommandRegistry;

void register_site_commands(CommandRegistry& registry);

}  // namespace wq
