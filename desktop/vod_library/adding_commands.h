#pragma once
// The commands that add VODs and list them: `add_vod` and `cancel_add`,
// `add_files`, `media_extensions`, `list_vods`.

namespace wq {

class CommandRegistry;

void register_adding_commands(CommandRegistry& registry);

}  // namespace wq
