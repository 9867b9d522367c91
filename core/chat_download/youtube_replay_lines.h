#pragma once
// Reading the lines of a YouTube live-chat replay (as yt-dlp writes it): the
// messages of one line's chat actions, by the renderer each item holds, and
// YouTube's text objects. Pure; never throws.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chat/chat_records.h"

namespace wq {

// A YouTube text object at the pointer: its "simpleText", else its runs'
// texts joined; none otherwise.
std::optional<std::string> youtube_text(const nlohmann::json& value, std::string_view pointer);
// The messages of one replay line; none for a line that isn't one, or whose
// offset isn't a finite decimal number of milliseconds.
std::vector<ChatMessage> youtube_line_messages(std::string_view line);

}  // namespace wq
