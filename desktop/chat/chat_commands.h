#pragma once
// The chat commands: the chat of a VOD or of an edit as the page reads it
// (windows, matches of the layers' terms, the overview, the emotes used),
// `retry_chat` (a new download by the chat job), and the timeline layers file
// (`get_timeline`, `set_timeline`), the word emotes (`chat_word_emotes`) and
// emote pictures (`emote`).

#include <filesystem>
#include <mutex>

#include "core/net/http_agent.h"
#include "core/word_emotes/emote_pictures.h"
#include "desktop/shell/work_pool.h"

namespace wq {

class CommandRegistry;

// Where the timeline layers are kept; saves take the lock so that two of
// them never share the temporary file at once.
struct TimelineFile {
  std::filesystem::path path;
  std::mutex save_lock;
};

// Where the `emote` command fetches pictures: a few threads of their own, so
// that a host trickling dozens of pictures holds these and not the blocking
// pool every library read waits for; and the agent (tests hand in one that
// reaches their stand-in on this computer).
struct EmotePictureFetches {
  WorkPool pool{4, "emote-pictures"};
  HttpAgent* agent = &emote_picture_agent();
};

// Where `chat_word_emotes` asks the emote services for their lists: a
// thread of its own, so that calls waiting on a service that trickles its
// list queue here and not on the blocking pool every library read waits
// for. One is enough: whole calls run one at a time anyway.
struct WordEmoteFetches {
  WorkPool pool{1, "emote-lists"};
};

void register_chat_commands(CommandRegistry& registry);

}  // namespace wq
