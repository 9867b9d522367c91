/*
 * Turns one JSON line of the replay into chat messages. The line's time offset is read first,
 * since without it no message can be placed; then each action's item goes through find_renderer,
 * which settles the kind, the header and the text runs, and renderer_parts, which flattens these
 * into parts. An item with no known renderer or no parts is passed over and the line's other items
 * still count. The functions keep nothing between calls.
 */
#include "core/chat_download/youtube_replay_lines.h"

#include <charconv>
#include <cmath>

#include "core/base/json_text.h"
#include "core/base/white_space.h"

namespace wq {

namespace {

// A text holding a finite decimal number, and nothing else.
std::optional<double> number_text(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string& text = value->get_ref<const std::string&>();
  double number = 0;
  // from_chars reads "inf" and "nan" as numbers and stops quietly at the first character it can't
  // use: "12x" ends at the x and "0x10" after the 0. Hence the tests for the end of the text and
  // for a finite value.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
    return std::nullopt;
  return number;
}

// `value` and `runs` point into the parsed line, so a Renderer must not outlive that document. The
// header is a copy, because it can be text put together here.
struct Renderer {
  const nlohmann::json* value = nullptr;
  ChatKind kind = ChatKind::message;
  std::optional<std::string> header;
  const nlohmann::json* runs = nullptr;
};

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  return object.is_object() ? json_field(object, key) : nullptr;
}

std::optional<Renderer> find_renderer(const nlohmann::json& item) {
  if (const auto* text = member(item, "liveChatTextMessageRenderer"))
    return Renderer{text, ChatKind::message, std::nullopt, json_at(*text, "/message/runs")};
  if (const auto* paid = member(item, "liveChatPaidMessageRenderer")) {
    std::optional<std::string> amount;
    if (const auto simple = json_string_at(*paid, "/purchaseAmountText/simpleText"))
      amount = std::string(*simple);
    return Renderer{paid, ChatKind::tip, amount, json_at(*paid, "/message/runs")};
  }
  if (const auto* sticker = member(item, "liveChatPaidStickerRenderer")) {
    // With no amount this is " Super Sticker", and the trim takes the leading space off. A sticker
    // thus has a header in either case and isn't dropped for want of parts.
    const std::string amount(json_string_at(*sticker, "/purchaseAmountText/simpleText").value_or(""));
    return Renderer{sticker, ChatKind::tip, std::string(trim_white_space(amount + " Super Sticker")),
                    nullptr};
  }
  if (const auto* membership = member(item, "liveChatMembershipItemRenderer")) {
    auto header = youtube_text(*membership, "/headerSubtext");
    // Only a header that isn't a text object falls through to the second one; a subtext with an
    // empty list of runs gives an empty text, which counts as found.
    if (!header) header = youtube_text(*membership, "/headerPrimaryText");
    return Renderer{membership, ChatKind::sub, std::move(header), json_at(*membership, "/message/runs")};
  }
  // The inner header renderer becomes `value`, not the announcement around it, because the
  // author's name and the time stamp are read from `value` later.
  if (const auto* gift = json_at(
          item,
          "/liveChatSponsorshipsGiftPurchaseAnnouncementRenderer/header/liveChatSponsorshipsHeaderRenderer"))
    return Renderer{gift, ChatKind::gift, youtube_text(*gift, "/primaryText"), nullptr};
  return std::nullopt;
}

std::vector<ChatPart> renderer_parts(const Renderer& renderer) {
  std::vector<ChatPart> parts;
  if (renderer.header && !renderer.header->empty()) {
    push_text_part(parts, *renderer.header);
    if (renderer.runs) push_text_part(parts, " ");
  }
  if (!renderer.runs || !renderer.runs->is_array()) return parts;
  for (const nlohmann::json& run : *renderer.runs) {
    if (!run.is_object()) continue;
    if (const auto text = json_string_at(run, "/text")) {
      push_text_part(parts, *text);
      continue;
    }
    const nlohmann::json* emoji = json_at(run, "/emoji");
    if (!emoji || !emoji->is_object()) continue;
    const auto shortcut = json_string_at(*emoji, "/shortcuts/0");
    const nlohmann::json* custom = json_at(*emoji, "/isCustomEmoji");
    const auto url = json_string_at(*emoji, "/image/thumbnails/0/url");
    // An emoji becomes an image only if it is custom, has a shortcut to name it and an https
    // address. Otherwise its id stands in as text, which for a standard emoji can be the character
    // itself, and without an id the run is left out.
    if (shortcut && custom && custom->is_boolean() && custom->get<bool>() && url && url->size() >= 8 &&
        url->starts_with("https://"))
      parts.push_back(ChatPart::emote(std::string(*shortcut), std::string(*url)));
    else if (const auto id = json_string_at(*emoji, "/emojiId"))
      push_text_part(parts, *id);
  }
  return parts;
}

// A gift's count: the first word of its text that starts with a number.
double gifted_count(const std::vector<ChatPart>& parts) {
  const std::string text = chat_text_from_parts(parts);
  // "Gifted 5 memberships" passes over "Gifted" and gives 5. A text with no word that reads as a
  // number counts as one gift.
  for (std::string_view word : split_on_white_space(text))
    if (const auto count = leading_number(word)) return *count;
  return 1;
}

}  // namespace

std::optional<std::string> youtube_text(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* found = json_at(value, pointer);
  if (!found || !found->is_object()) return std::nullopt;
  if (const auto simple = json_string_at(*found, "/simpleText")) return std::string(*simple);
  const nlohmann::json* runs = json_at(*found, "/runs");
  if (!runs || !runs->is_array()) return std::nullopt;
  std::string joined;
  for (const nlohmann::json& run : *runs)
    if (const auto text = json_string_at(run, "/text")) joined += *text;
  return joined;
}

std::vector<ChatMessage> youtube_line_messages(std::string_view line) {
  std::vector<ChatMessage> messages;
  auto parsed = parse_json(line);
  if (!parsed) return messages;
  const nlohmann::json* replay = json_at(*parsed, "/replayChatItemAction");
  if (!replay) return messages;
  const auto offset = number_text(json_at(*replay, "/videoOffsetTimeMsec"));
  if (!offset) return messages;
  const nlohmann::json* actions = json_at(*replay, "/actions");
  if (!actions || !actions->is_array()) return messages;
  for (const nlohmann::json& action : *actions) {
    const nlohmann::json* item = json_at(action, "/addChatItemAction/item");
    if (!item) continue;
    const auto renderer = find_renderer(*item);
    if (!renderer) continue;
    ChatMessage message;
    message.parts = renderer_parts(*renderer);
    // A membership with neither header nor text ends here.
    if (message.parts.empty()) continue;
    // Milliseconds to seconds: "12500" gives 12.5. A negative offset is kept, so "-1500" gives
    // -1.5.
    message.time = *offset / 1000;
    message.kind = renderer->kind;
    message.author = std::string(json_string_at(*renderer->value, "/authorName/simpleText").value_or("?"));
    // Microseconds to seconds. A stamp that doesn't read only leaves the send time unset; the
    // message is still stored.
    if (const auto micros = number_text(json_at(*renderer->value, "/timestampUsec")))
      message.sent_at = *micros / 1e6;
    if (renderer->kind == ChatKind::gift) message.amount = gifted_count(message.parts);
    messages.push_back(std::move(message));
  }
  return messages;
}

}  // namespace wq
