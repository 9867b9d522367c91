// Fuzzes the reading of Kick's chat history entries with arbitrary answers
// and contents: nothing crashes or throws, every entry read is a sound
// message, and the emote tokens lose no text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/json_text.h"
#include "core/base/utf8.h"
#include "core/chat_download/kick_history.h"
#include "fuzz/chat_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // As content: tokens become emotes, the rest stays text.
  const std::string content = wq::lossy_utf8(text);
  const auto parts = wq::kick_parts(content, "https://files.test");
  size_t kept = 0;
  for (const wq::ChatPart& part : parts) kept += part.type == wq::ChatPart::Type::text ? part.text.size() : 0;
  require(kept <= content.size());

  // As a history page: each entry, and the bot's announcements over them.
  const auto answer = wq::parse_json(text);
  if (!answer) return 0;
  const nlohmann::json* entries = wq::json_at(*answer, "/data/messages");
  if (!entries || !entries->is_array()) entries = &*answer;
  std::vector<wq::StoredChat> rows;
  auto read = [&](const nlohmann::json& value) {
    const auto entry = wq::kick_entry(value, 1'700'000'000, "https://files.test");
    if (!entry) return;
    require(std::isfinite(entry->sent));
    check_message(entry->message);
    rows.emplace_back(static_cast<int64_t>(rows.size()), entry->message);
  };
  if (entries->is_array())
    for (const nlohmann::json& value : *entries) read(value);
  else
    read(*entries);
  for (int64_t id : wq::bot_announced_subs(rows, wq::kick_bot_lines(rows)))
    require(id >= 0 && id < static_cast<int64_t>(rows.size()));
  return 0;
}
