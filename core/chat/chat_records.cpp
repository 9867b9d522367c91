#include "core/chat/chat_records.h"

#include <unicode/utf8.h>

#include "core/base/json_text.h"
#include "core/base/white_space.h"

namespace wq {
namespace {

// The first and last code points of a UTF-8 text (-1 when empty or invalid).
UChar32 first_code_point(std::string_view text) {
  if (text.empty()) return -1;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c;
}

UChar32 last_code_point(std::string_view text) {
  if (text.empty()) return -1;
  int32_t i = static_cast<int32_t>(text.size());
  UChar32 c;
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
  return parse_enum(chat_kind_names, name).value_or(ChatKind::message);
}

std::string chat_text_from_parts(const std::vector<ChatPart>& parts) {
  std::string text;
  bool previous_was_emote = false;
  for (const ChatPart& part : parts) {
    const bool emote = part.type == ChatPart::Type::emote;
    const std::string& piece = emote ? part.name : part.text;
    if (!text.empty() && !is_white_space(last_code_point(text)) &&
        (piece.empty() || !is_white_space(first_code_point(piece))) && (emote || previous_was_emote))
      text += ' ';
    text += piece;
    previous_was_emote = emote;
  }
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
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::optional<double> leading_number(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c == ',') continue;
    if (c < '0' || c > '9') break;
    digits += c;
  }
  if (digits.empty()) return std::nullopt;
  return std::stod(digits);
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
      append_json_string(out, part.name);
      out += R"(,"url":)";
      append_json_string(out, part.url);
    }
    out += '}';
  }
  out += ']';
  return out;
}

Result<std::vector<ChatPart>> chat_parts_from_json(std::string_view text) {
  auto document = parse_json_refusing_duplicates(text);
  if (!document) return fail(std::move(document.error()));
  if (!document->is_array()) return fail(json_invalid_type(*document, "a sequence"));
  std::vector<ChatPart> parts;
  parts.reserve(document->size());
  for (const nlohmann::json& element : *document) {
    if (!element.is_object()) return fail(json_invalid_type(element, "internally tagged enum ChatPart"));
    auto type = required_json_string(element, "type");
    if (!type) return fail(std::move(type.error()));
    if (*type == "text") {
      auto part_text = required_json_string(element, "text");
      if (!part_text) return fail(std::move(part_text.error()));
      parts.push_back(ChatPart::text_part(std::move(*part_text)));
    } else if (*type == "emote") {
      auto name = required_json_string(element, "name");
      if (!name) return fail(std::move(name.error()));
      auto url = required_json_string(element, "url");
      if (!url) return fail(std::move(url.error()));
      parts.push_back(ChatPart::emote(std::move(*name), std::move(*url)));
    } else {
      return fail("unknown variant `" + *type + "`, expected `text` or `emote`");
    }
  }
  return parts;
}

}  // namespace wq
