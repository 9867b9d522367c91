#pragma once
// The annotations commands: `vod_annotations`, a VOD's stored cast,
// activity, other points of view and context tags.

namespace wq {

class CommandRegistry;

void register_annotations_commands(CommandRegistry& registry);

}  // namespace wq
