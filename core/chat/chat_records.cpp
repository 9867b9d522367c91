/*
 * Turns chat messages into plain text and JSON, and reads them back from JSON. Writing builds the
 * text by hand in a fixed key order. Reading goes down from the message to its list of parts and
 * then to each part, and the first value that breaks the form ends the whole read with its error.
 * The small text helpers around these share no state.
 */
#include "core/chat/chat_records.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cmath>

#include "core/base/json_text.h"
#include "core/base/white_space.h"
#include "core/store/row_reader.h"

namespace wq {
namespace {

// The first and last code points of a UTF-8 text (-1 when empty or invalid).
UChar32 first_code_point(std::string_view text) {
  if (text.empty()) return -1;
  int32_t i = 0;
  UChar32 c;
  // For an ill-formed sequence U8_NEXT sets c to a negative value, which is_white_space takes as
  // no white space.
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c;
}

UChar32 last_code_point(std::string_view text) {
  if (text.empty()) return -1;
  int32_t i = static_cast<int32_t>(text.size());
  UChar32 c;
  // Steps back from the end, so only the last character is decoded however long the text has
  // grown.
  U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
  return c;
}

bool is_white_space(UChar32 c) {
  return c >= 0 && is_unicode_white_space(static_cast<char32_t>(c));
}

}  // namespace

std::string_view chat_kind_name(ChatKind kind) {
  return enum_name(chat_kind_names, kind);
}

ChatKind chat_kind_from_stored(std::string_view name) {
  // An unknown name is no error here, unlike in chat_kind_from_value, which refuses it.
  return parse_enum(chat_kind_names, name).value_or(ChatKind::message);
}

std::string chat_text_from_parts(const std::vector<ChatPart>& parts) {
  std::string text;
  bool previous_was_emote = false;
  for (const ChatPart& part : parts) {
    const bool emote = part.type == ChatPart::Type::emote;
    const std::string& piece = emote ? part.name : part.text;
    // The space goes in only where an emote meets a neighbour and neither side has white space
    // there: "look", Kappa, "there" gives "look Kappa there", while the texts "a" and "b" give
    // "ab". An empty piece after an emote must still get the space, because previous_was_emote is
    // false by the next part: emote "A", "", "b" would otherwise give "Ab".
    if (!text.empty() && !is_white_space(last_code_point(text)) &&
        (piece.empty() || !is_white_space(first_code_point(piece))) && (emote || previous_was_emote))
      text += ' ';
    text += piece;
    previous_was_emote = emote;
  }
  // Also takes off the space left behind when the last piece is empty.
  return std::string(trim_white_space(text));
}

void push_text_part(std::vector<ChatPart>& parts, std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t begin = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Malformed bytes give a negative c, fall outside the range and are copied as they stand.
    if (c >= 0xE0000 && c <= 0xE007F) continue;
    kept.append(text.substr(static_cast<size_t>(begin), static_cast<size_t>(i - begin)));
  }
  if (kept.empty()) return;
  if (!parts.empty() && parts.back().type == ChatPart::Type::text)
    parts.back().text += kept;
  else
    parts.push_back(ChatPart::text_part(std::move(kept)));
}

bool is_hex_color(std::string_view text) {
  // The size is tested first so that text[0] is not read from an empty view.
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<double> leading_number(std::string_view text) {
  std::string digits;
  for (char c : text) {
    // Commas are skipped wherever they stand in the run, so "1,500" gathers "1500" and ",,"
    // gathers nothing. A point ends the run: "12.5" reads as 12.
    if (c == ',') continue;
    if (c < '0' || c > '9') break;
    digits += c;
  }
  if (digits.empty()) return std::nullopt;
  // A run of digits longer than a double holds reads as no number.
  double value = 0;
  // from_chars reports overflow as an error code and does not throw: 400 nines give none, a 1 with
  // 300 zeros gives 1e300.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string chat_parts_to_json(const std::vector<ChatPart>& parts) {
  std::string out = "[";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ',';
    const ChatPart& part = parts[i];
    if (part.type == ChatPart::Type::text) {
      out += R"({"type":"text","text":)";
      append_json_string(out, part.text);
    } else {
      out += R"({"type":"emote","name":)";
      // append_json_string writes the surrounding quotes as well as the escapes, so the literals
      // here leave them out.
      append_json_string(out, part.name);
      out += R"(,"url":)";
      append_json_string(out, part.url);
    }
    out += '}';
  }
  out += ']';
  return out;
}

Result<ChatPart> chat_part_from_value(const nlohmann::json& value) {
  if (!value.is_object()) return fail(json_invalid_type(value, "internally tagged enum ChatPart"));
  // The type is read first because it decides which other keys are required: "text" for a text
  // part, both "name" and "url" for an emote. Other keys are ignored.
  WQ_TRY(const std::string type, required_json_string(value, "type"));
  if (type == "text") {
    WQ_TRY(std::string text, required_json_string(value, "text"));
    return ChatPart::text_part(std::move(text));
  }
  if (type == "emote") {
    WQ_TRY(std::string name, required_json_string(value, "name"));
    WQ_TRY(std::string url, required_json_string(value, "url"));
    return ChatPart::emote(std::move(name), std::move(url));
  }
  return fail("unknown variant `" + type + "`, expected `text` or `emote`");
}

Result<ChatKind> chat_kind_from_value(const nlohmann::json& value) {
  // Must come before get_ref, which throws when the value is not a string.
  if (!value.is_string()) return fail(json_invalid_type(value, "enum ChatKind"));
  const std::string& name = value.get_ref<const std::string&>();
  if (const auto kind = parse_enum(chat_kind_names, name)) return *kind;
  return fail("unknown variant `" + name + "`, expected one of `message`, `sub`, `gift`, `tip`");
}

Result<std::vector<ChatPart>> chat_parts_from_json(std::string_view text) {
  // A repeated key has to be caught during parsing, since the finished value holds one entry per
  // key.
  WQ_TRY(const nlohmann::json document, parse_json_refusing_duplicates(text));
  return chat_parts_from_value(document);
}

Result<std::vector<ChatPart>> chat_parts_from_value(const nlohmann::json& value) {
  if (!value.is_array()) return fail(json_invalid_type(value, "a sequence"));
  std::vector<ChatPart> parts;
  parts.reserve(value.size());
  for (const nlohmann::json& element : value) {
    // One bad element fails the whole list; the parts read before it are not returned.
    WQ_TRY(ChatPart part, chat_part_from_value(element));
    parts.push_back(std::move(part));
  }
  return parts;
}

Result<ChatMessage> chat_message_from_value(const nlohmann::json& value) {
  if (!value.is_object()) return fail(json_invalid_type(value, "struct ChatMessage"));
  // An optional number or text: absent and null give none.
  auto optional_number = [&](std::string_view key) -> Result<std::optional<double>> {
    const nlohmann::json* field = json_field(value, key);
    if (!field || field->is_null()) return std::optional<double>();
    // Integers pass as well, so 5 reads as 5.0, but the string "5" is refused.
    if (!field->is_number()) return fail(json_invalid_type(*field, "f64"));
    return std::optional<double>(field->get<double>());
  };
  ChatMessage message;
  // Fields are checked in a fixed order, whatever their order in the JSON, so a message with
  // several faults reports the one this function meets first.
  WQ_TRY(const nlohmann::json* time, required_json_field(value, "time"));
  if (!time->is_number()) return fail(json_invalid_type(*time, "f64"));
  message.time = time->get<double>();
  WQ_TRY(message.author, required_json_string(value, "author"));
  if (const nlohmann::json* color = json_field(value, "color"); color && !color->is_null()) {
    WQ_TRY(message.color, json_string(*color));
  }
  WQ_TRY(const nlohmann::json* parts, required_json_field(value, "parts"));
  WQ_TRY(message.parts, chat_parts_from_value(*parts));
  // Only an absent kind leaves the default. A null is not skipped as it is for color: it goes to
  // chat_kind_from_value and fails.
  if (const nlohmann::json* kind = json_field(value, "kind")) {
    WQ_TRY(message.kind, chat_kind_from_value(*kind));
  }
  WQ_TRY(message.amount, optional_number("amount"));
  WQ_TRY(message.event_time, optional_number("event_time"));
  return message;
}

}  // namespace wq
