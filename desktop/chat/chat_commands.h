#pragma once
// The chat commands: the chat of a VOD or of an edit as the page reads it
// (windows, matches of the layers' terms, the overview, the emotes used),
// `retry_chat` (a new download by the chat job), and the timeline layers file
// (`get_timeline`, `set_timeline`).

#include <filesystem>
#include <mutex>

namespace wq {

class CommandRegistry;

// Where the timeline layers are kept; saves take the lock so that two of
// them never share the temporary file at once.
struct TimelineFile {
  std::filesystem::path path;
  std::mutex save_lock;
};

void register_chat_commands(CommandRegistry& registry);

}  // namespace wq
