/*
 * Turns entries of Kick's chat history into chat messages and finds the subscriptions that the bot
 * has announced as well. An entry's text is split into text and emote parts first; then its kind
 * and amount are read from the raw text, the author and the metadata. The last two functions work
 * on stored rows instead: one gathers the bot's lines, the other matches them against rows that
 * carry an event time. Both sides of that match count seconds from the VOD's start.
 */
#include "core/chat_download/kick_history.h"

#include <algorithm>
#include <cmath>

#include "core/base/json_text.h"
#include "core/base/lower_case.h"
#include "core/base/rfc3339.h"

namespace wq {

namespace {

bool digits_only(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_kick_bot(std::string_view author) {
  return author.size() == 7 && lower_case_text(author) == "kickbot";
}

bool holds(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

// The number written right after the first occurrence of `marker`.
std::optional<double> number_after(std::string_view content, std::string_view marker) {
  const size_t at = content.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return leading_number(content.substr(at + marker.size()));
}

// The bot's announcements say what an event is; anyone else writes messages,
// except a renewal its metadata marks as one.
void kick_kind_and_amount(ChatMessage& message, std::string_view content, const nlohmann::json& metadata) {
  // Looked at before the author, because a renewal is marked on the subscriber's own message.
  if (json_string_at(metadata, "/celebration/type") == "subscription_renewed") {
    message.kind = ChatKind::sub;
    return;
  }
  if (!is_kick_bot(message.author)) return;
  // Tips come before gifts because " just gifted " also contains " gifted ". "ana just gifted 3
  // subs" has a number here but no " KICKs", so it falls through to the gift case.
  if (const auto kicks = number_after(content, " just gifted "); kicks && holds(content, " KICKs")) {
    message.kind = ChatKind::tip;
    message.amount = kicks;
  } else if (holds(content, " gifted ") && holds(content, " sub")) {
    message.kind = ChatKind::gift;
    // A count that doesn't read, as in "gifted many subs", is taken as one.
    message.amount = number_after(content, " gifted ").value_or(1);
  } else if (holds(content, " has subbed") || holds(content, " just subscribed") ||
             holds(content, " has subscribed")) {
    message.kind = ChatKind::sub;
  }
}

}  // namespace

std::vector<ChatPart> kick_parts(std::string_view content, std::string_view emote_host) {
  std::vector<ChatPart> parts;
  std::string_view rest = content;
  while (true) {
    const size_t at = rest.find("[emote:");
    if (at == std::string_view::npos) break;
    // 7 is the length of "[emote:".
    const std::string_view after = rest.substr(at + 7);
    const size_t close = after.find(']');
    if (close == std::string_view::npos) break;
    const std::string_view inside = after.substr(0, close);
    const size_t colon = inside.find(':');
    // A malformed token ends the search for good: it and everything after it, sound tokens
    // included, stay plain text.
    if (colon == std::string_view::npos || !digits_only(inside.substr(0, colon))) break;
    push_text_part(parts, rest.substr(0, at));
    // The name is all that follows the first colon, so "2:b:c" is emote 2 named "b:c".
    parts.push_back(ChatPart::emote(
        std::string(inside.substr(colon + 1)),
        std::string(emote_host) + "/emotes/" + std::string(inside.substr(0, colon)) + "/fullsize"));
    rest = after.substr(close + 1);
  }
  push_text_part(parts, rest);
  return parts;
}

std::optional<KickEntry> kick_entry(const nlohmann::json& entry, double start, std::string_view emote_host) {
  const auto id = json_string_at(entry, "/id");
  const auto created = json_string_at(entry, "/created_at");
  const auto content = json_string_at(entry, "/content");
  if (!id || !created || !content) return std::nullopt;
  const auto sent = parse_rfc3339(*created);
  if (!sent) return std::nullopt;

  KickEntry read{std::string(*id), *sent, {}};
  ChatMessage& message = read.message;
  message.time = *sent - start;
  message.sent_at = *sent;
  message.author = std::string(json_string_at(entry, "/sender/username").value_or("?"));
  if (const auto color = json_string_at(entry, "/sender/identity/color"); color && is_hex_color(*color))
    message.color = std::string(*color);
  message.parts = kick_parts(*content, emote_host);

  // The metadata is JSON written inside a string. If it doesn't parse to an object this stays
  // null, and the entry is read as if it had none.
  nlohmann::json metadata;
  if (const auto text = json_string_at(entry, "/metadata"))
    if (auto parsed = parse_json(*text); parsed && parsed->is_object()) metadata = std::move(*parsed);
  kick_kind_and_amount(message, *content, metadata);
  // A renewal may be celebrated some time after it happened, so its own instant is kept beside the
  // message's time. It is negative if it came before the VOD began.
  if (message.kind == ChatKind::sub)
    if (const auto celebrated = json_string_at(metadata, "/celebration/created_at"))
      if (const auto instant = parse_rfc3339(*celebrated)) message.event_time = *instant - start;
  return read;
}

std::vector<KickBotLine> kick_bot_lines(const std::vector<StoredChat>& rows) {
  std::vector<KickBotLine> lines;
  // The rows' own order is kept, and the text is rebuilt from the parts because a row holds no raw
  // content.
  for (const auto& [id, message] : rows)
    if (is_kick_bot(message.author))
      lines.push_back({lower_case_text(chat_text_from_parts(message.parts)), message.time});
  return lines;
}

std::vector<std::int64_t> bot_announced_subs(const std::vector<StoredChat>& rows,
                                             const std::vector<KickBotLine>& bot_lines) {
  std::vector<std::int64_t> ids;
  for (const auto& [id, message] : rows) {
    if (!message.event_time) continue;
    const double at = *message.event_time;
    // The "@" and the space mark the name's borders, so "ana" isn't found in "@anabel ".
    const std::string needle = "@" + lower_case_text(message.author) + " ";
    const bool announced = std::any_of(bot_lines.begin(), bot_lines.end(), [&](const KickBotLine& line) {
      // The limit itself is outside: 119 s apart matches, 120 s doesn't. The event's time is
      // compared, not the time of the row's message.
      return std::abs(line.time - at) < 120 && line.text.find(needle) != std::string::npos;
    });
    if (announced) ids.push_back(id);
  }
  return ids;
}

}  // namespace wq
