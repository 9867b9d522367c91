// Fuzzes the channel's WebSocket reading: the frame parser (lengths in all
// three forms, masking, fragmentation, control frames between fragments,
// close codes) and the call or listening notice each message holds, neither
// of which may throw, whatever the message's shape. The first byte sets the
// size of the chunks the bytes arrive in; the same bytes read in one piece
// must give the same messages and the same fault, and every message is
// written again as a client would and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/utf8.h"
#include "desktop/channel/socket_call.h"
#include "desktop/http/websocket_frames.h"
#include "fuzz/fuzz_require.h"

namespace {

constexpr size_t kMaxMessage = 4096;

struct Reading {
  std::vector<wq::WsMessage> messages;
  std::optional<uint16_t> failure;
};

Reading read(std::string_view bytes, size_t chunk) {
  wq::WsReader reader(kMaxMessage);
  Reading out;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    reader.feed(bytes.substr(at, chunk));
    while (auto message = reader.next()) out.messages.push_back(std::move(*message));
  }
  out.failure = reader.failure();
  return out;
}

// A server frame made into the client frame that carries the same payload.
std::string masked(std::string frame, size_t payload_size) {
  size_t header = frame.size() - payload_size;
  frame[1] = static_cast<char>(static_cast<uint8_t>(frame[1]) | 0x80);
  const char mask[4] = {0x5a, 0x01, static_cast<char>(0xc3), 0x7e};
  std::string out = frame.substr(0, header) + std::string(mask, 4);
  for (size_t i = 0; i < payload_size; ++i) out += static_cast<char>(frame[header + i] ^ mask[i % 4]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace wq;
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t chunk = 1 + data[0] % 32;

  Reading chunked = read(bytes, chunk);
  Reading whole = read(bytes, bytes.size() + 1);
  require(chunked.failure == whole.failure);
  require(chunked.messages.size() == whole.messages.size());

  for (size_t i = 0; i < chunked.messages.size(); ++i) {
    const WsMessage& message = chunked.messages[i];
    require(message.opcode == whole.messages[i].opcode && message.payload == whole.messages[i].payload);
    switch (message.opcode) {
      case WsOpcode::text:
        require(is_valid_utf8(message.payload));
        [[fallthrough]];
      case WsOpcode::binary:
        require(message.payload.size() <= kMaxMessage);
        break;
      case WsOpcode::close:
        require(valid_close_payload(message.payload));
        [[fallthrough]];
      case WsOpcode::ping:
      case WsOpcode::pong:
        require(message.payload.size() <= 125);
        break;
      case WsOpcode::continuation:
        require(false);
    }

    // Read back as a client would send it.
    Reading again = read(masked(websocket_frame(message.opcode, message.payload), message.payload.size()), 7);
    require(!again.failure && again.messages.size() == 1);
    require(again.messages[0].opcode == message.opcode && again.messages[0].payload == message.payload);

    const auto call = decode_socket_call(message);
    if (call) {
      require(!call->name.empty());
      require(call->raw == (message.opcode == WsOpcode::binary));
      require(call->raw ? call->body.size() + 4 <= message.payload.size() : !call->args.is_null());
    }
    // A notice is one key alone, a call has two at least: no message is both.
    if (decode_listening(message)) require(message.opcode == WsOpcode::text && !call);
  }
  return 0;
}
