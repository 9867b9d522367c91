#pragma once
// Reading Kick's chat history: an entry of a history page as a chat message
// (its text and "[emote:{id}:{name}]" tokens as parts, its kind from the
// Kick bot's announcements or a renewal's metadata), and the two routines
// that settle, once the whole chat is in, which subscription rows the Kick
// bot already announced. Pure; never throws.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/chat/chat_records.h"

namespace wq {

// An entry of a history page.
struct KickEntry {
  std::string id;
  double sent = 0;      // Unix seconds
  ChatMessage message;  // its time is sent − the VOD's start
};

// The content's text and emote tokens as parts; emote pictures on the host
// ("https://files.kick.com").
std::vector<ChatPart> kick_parts(std::string_view content, std::string_view emote_host);
// The entry as a message of the VOD that began at `start` (Unix seconds);
// none without a text id, text content or a time that reads.
std::optional<KickEntry> kick_entry(const nlohmann::json& entry, double start, std::string_view emote_host);

// A stored chat row: its id and message.
using StoredChat = std::pair<std::int64_t, ChatMessage>;

struct KickBotLine {
  std::string text;  // lower case
  double time = 0;
};

// The lines of the rows written by the Kick bot.
std::vector<KickBotLine> kick_bot_lines(const std::vector<StoredChat>& rows);
// The rows with an event time that a bot line within 120 s names with
// "@{author} " (both in lower case), in row order.
std::vector<std::int64_t> bot_announced_subs(const std::vector<StoredChat>& rows,
                                             const std::vector<KickBotLine>& bot_lines);

}  // namespace wq
