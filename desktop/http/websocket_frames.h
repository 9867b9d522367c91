#pragma once
// WebSocket (RFC 6455) framing for the program's loopback servers: the
// handshake's accept value, reading the frames a client sends (masked, with
// fragmented messages and control frames between fragments) and writing the
// frames a server sends (unmasked).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace wq {

// The value of Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string websocket_accept_value(std::string_view key);

enum class WsOpcode : uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// One whole message or control frame the reader hands on.
struct WsMessage {
  WsOpcode opcode = WsOpcode::text;  // text, binary, close, ping or pong
  std::string payload;
};

// Close codes the reader answers with.
inline constexpr uint16_t kWsNormalClose = 1000;
inline constexpr uint16_t kWsProtocolError = 1002;
inline constexpr uint16_t kWsInvalidData = 1007;
inline constexpr uint16_t kWsTooBig = 1009;
// The server can't go on serving the socket (it fell behind, or a send failed).
inline constexpr uint16_t kWsInternalError = 1011;

// Assembles messages from the bytes a client sends. Feed it bytes as they
// come; take messages while it has any. A protocol fault (an unmasked frame,
// reserved bits or opcodes, a control frame that is fragmented or longer than
// 125 bytes, a continuation without a start, a new message inside another,
// text that is not UTF-8, a message over the limit, a bad close payload) makes
// it fail for good with the close code to send.
class WsReader {
 public:
  explicit WsReader(size_t max_message) : max_message_(max_message) {}

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole message or control frame; nothing when more bytes are
  // needed or the reader has failed.
  std::optional<WsMessage> next();
  // The close code of the fault, once the reader has failed.
  std::optional<uint16_t> failure() const { return failure_; }

 private:
  std::optional<WsMessage> fail_with(uint16_t code);

  size_t max_message_;
  std::string buffer_;
  std::optional<WsOpcode> message_opcode_;  // of the fragmented message under way
  std::string message_;
  std::optional<uint16_t> failure_;
};

// A server frame (FIN set, unmasked) holding `payload`.
std::string websocket_frame(WsOpcode opcode, std::string_view payload);
// The head alone of such a frame of `length` bytes, for a payload sent
// from where it lies.
std::string websocket_frame_head(WsOpcode opcode, uint64_t length);
// A close frame with a code and no reason.
std::string websocket_close_frame(uint16_t code);

// Checks a close frame's payload: empty, or a valid code with a UTF-8 reason.
bool valid_close_payload(std::string_view payload);

}  // namespace wq
