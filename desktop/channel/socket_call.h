#pragma once
// Reading one call the page sends over the channel's WebSocket, apart from
// the socket, so it can be tested and fuzzed on its own:
//   text:   {"id": n, "name": "<command>", "args": {...}}
//   binary: 4-byte big-endian length L, then L bytes of
//           {"id": n, "name": "<command>", "headers": {...}},
//           then the call's raw bytes
// and the page's notice of whether it listens to events:
//   text:   {"listening": true} or {"listening": false}

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/http/websocket_frames.h"

namespace wq {

struct SocketCall {
  std::uint32_t id = 0;
  std::string name;
  bool raw = false;
  nlohmann::json args;                         // a JSON call's arguments
  std::map<std::string, std::string> headers;  // a raw call's, names in lower case
  std::string body;                            // a raw call's bytes
};

// The call a text or binary message holds; nothing when it is not a call of
// the protocol (no whole-number id that fits 32 bits, no name, arguments that
// `parse_call_arguments` refuses).
std::optional<SocketCall> decode_socket_call(const WsMessage& message);

// The notice's value when the message is a listening notice.
std::optional<bool> decode_listening(const WsMessage& message);

// The 4-byte big-endian prefix of a binary answer to call `id`.
std::string socket_answer_prefix(std::uint32_t id);

}  // namespace wq
