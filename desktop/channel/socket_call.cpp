/*
 * Turns one WebSocket message into a call or a listening notice, giving nullopt for what doesn't
 * fit. Binary calls first have their JSON header cut out by its length; from there both kinds pass
 * the same id and name checks, then part again for headers and body or for arguments. Nothing is
 * kept between messages.
 */
#include "desktop/channel/socket_call.h"

#include "desktop/channel/call_arguments.h"

namespace wq {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Read as 64 bits before the range check, so 4294967296 is refused instead of wrapping to 0.
// Negative and fractional numbers aren't unsigned and fail first.
std::optional<std::uint32_t> call_id(const nlohmann::json& header) {
  auto found = header.find("id");
  if (found == header.end() || !found->is_number_unsigned()) return std::nullopt;
  auto id = found->get<std::uint64_t>();
  if (id > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

}  // namespace

std::optional<SocketCall> decode_socket_call(const WsMessage& message) {
  if (message.opcode != WsOpcode::text && message.opcode != WsOpcode::binary) return std::nullopt;
  std::string_view header_text = message.payload;
  std::string_view raw_body;
  bool raw = message.opcode == WsOpcode::binary;
  if (raw) {
    if (message.payload.size() < 4) return std::nullopt;
    auto byte = [&](size_t i) {
      // By way of uint8_t, because a signed char of 0xff would widen to 0xffffffff and spoil the
      // other bytes.
      return static_cast<std::uint32_t>(static_cast<uint8_t>(message.payload[i]));
    };
    std::uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    // The check for 4 bytes above keeps this subtraction from wrapping. In a payload of 10 bytes a
    // length of 6 leaves an empty body, and 7 is refused.
    if (length > message.payload.size() - 4) return std::nullopt;
    header_text = std::string_view(message.payload).substr(4, length);
    raw_body = std::string_view(message.payload).substr(4 + length);
  }
  auto header = parse_call_arguments(header_text);
  if (!header || !header->is_object()) return std::nullopt;
  auto id = call_id(*header);
  auto name = header->find("name");
  // The order matters: get_ref throws on a value that isn't a string, so the type is tested first.
  if (!id || name == header->end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return std::nullopt;

  SocketCall call;
  call.id = *id;
  call.name = name->get<std::string>();
  call.raw = raw;
  if (raw) {
    auto given = header->find("headers");
    // Keys that differ only in case fall together, and emplace keeps the first one met.
    if (given != header->end() && given->is_object())
      for (const auto& [key, value] : given->items())
        if (value.is_string()) call.headers.emplace(lower_ascii(key), value.get<std::string>());
    call.body = std::string(raw_body);
    return call;
  }
  // Missing or null arguments become an empty object; a value of another type passes through
  // unchanged.
  call.args = nlohmann::json::object();
  auto given = header->find("args");
  if (given != header->end() && !given->is_null()) call.args = std::move(*given);
  return call;
}

std::optional<bool> decode_listening(const WsMessage& message) {
  if (message.opcode != WsOpcode::text) return std::nullopt;
  auto notice = parse_call_arguments(message.payload);
  if (!notice || !notice->is_object() || notice->size() != 1) return std::nullopt;
  // The one key may be any: a frame is the page's to shape, and nothing of
  // its shape may throw on the socket's thread.
  auto value = notice->find("listening");
  if (value == notice->end() || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::string socket_answer_prefix(std::uint32_t id) {
  // Zero bytes count too: id 258 gives the bytes 0, 0, 1, 2.
  return {static_cast<char>(id >> 24), static_cast<char>((id >> 16) & 0xff),
          static_cast<char>((id >> 8) & 0xff), static_cast<char>(id & 0xff)};
}

}  // namespace wq
