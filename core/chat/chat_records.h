#pragma once
// The one definition of a chat message: its parts and kind, the plain text
// the full-text index holds, and the exact JSON text of its parts as stored
// in the chat table's parts column.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/enum_names.h"
#include "core/base/error.h"

namespace wq {

// A piece of a message: plain text, or an emote picture with its code word.
struct ChatPart {
  enum class Type { text, emote };
  Type type = Type::text;
  std::string text;  // for text parts
  std::string name;  // for emotes (may be empty)
  std::string url;   // for emotes

  static ChatPart text_part(std::string text) { return {Type::text, std::move(text), {}, {}}; }
  static ChatPart emote(std::string name, std::string url) {
    return {Type::emote, {}, std::move(name), std::move(url)};
  }
  bool operator==(const ChatPart&) const = default;
};

enum class ChatKind { message, sub, gift, tip };
inline constexpr EnumName<ChatKind> chat_kind_names[] = {
    {"message", ChatKind::message}, {"sub", ChatKind::sub}, {"gift", ChatKind::gift}, {"tip", ChatKind::tip}};

// "message", "sub", "gift", "tip": the stored names.
std::string_view chat_kind_name(ChatKind kind);
// A stored kind read for display: the three event names, anything else a message.
ChatKind chat_kind_from_stored(std::string_view name);

struct ChatMessage {
  double time = 0;  // seconds into the VOD
  std::string author;
  std::optional<std::string> color;
  std::vector<ChatPart> parts;
  ChatKind kind = ChatKind::message;
  std::optional<double> amount;
  std::optional<double> event_time;
  // Absolute send time (Unix seconds) when the platform gave one; held in
  // memory only, never stored.
  std::optional<double> sent_at;
};

// A chat message as the front end reads it.
struct ChatLine {
  int64_t id = 0;
  double time = 0;
  std::string author;
  std::optional<std::string> color;
  std::vector<ChatPart> parts;
  ChatKind kind = ChatKind::message;
  std::optional<double> amount;
  std::optional<std::string> platform;
};

// The chat of one time range: at most a cap of messages, and how many the
// range holds.
struct ChatWindow {
  std::vector<ChatLine> messages;
  uint32_t total = 0;
};

// The plain text of a message: texts joined as they stand, emote names set
// apart by one space, trimmed of Unicode white space.
std::string chat_text_from_parts(const std::vector<ChatPart>& parts);

// Appends text to the last part when it is a text part, else adds one; Unicode
// tag characters (U+E0000..U+E007F) are removed first; nothing left, nothing added.
void push_text_part(std::vector<ChatPart>& parts, std::string_view text);

// True for "#" followed by exactly six hexadecimal digits.
bool is_hex_color(std::string_view text);

// The number made of the leading digits and commas ("1,500 bits" gives 1500);
// none without a digit, or when the digits are more than a double holds.
std::optional<double> leading_number(std::string_view text);

// The compact JSON text of the parts column.
std::string chat_parts_to_json(const std::vector<ChatPart>& parts);

// Reads the parts column; a repeated key, a missing key or an unknown type fails.
Result<std::vector<ChatPart>> chat_parts_from_json(std::string_view text);

// The JSON form of a message in a chat file, from its parsed value: "time",
// "author" and "parts" required; "color", "amount" and "event_time" a value
// or null; "kind" one of the four names (a message when absent); other keys
// ignored. Fails with the reader's message on the first value that breaks
// the form; `sent_at` is none.
Result<ChatMessage> chat_message_from_value(const nlohmann::json& value);
Result<std::vector<ChatPart>> chat_parts_from_value(const nlohmann::json& value);
Result<ChatPart> chat_part_from_value(const nlohmann::json& value);
Result<ChatKind> chat_kind_from_value(const nlohmann::json& value);

}  // namespace wq
