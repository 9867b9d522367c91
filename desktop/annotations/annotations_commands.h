#pragma once
// The annotations commands: fetching a VOD's annotations from the file host
// and importing a file from disk (`fetch_annotations`,
// `import_annotations_file`), the offer and the checks (`annotations_offer`,
// `check_annotations`, `check_library_annotations`), what an import left
// (`vod_annotations`), and the file host's streamer index and cards.

namespace wq {

class CommandRegistry;

void register_annotations_commands(CommandRegistry& registry);

}  // namespace wq
