/*
 * Speaks the client's side of a WebSocket over a plain socket: the constructor upgrades the
 * connection, `send` writes masked frames, and `next` hands out the server's frames. Received
 * bytes pass through one buffer, from which the answer's head and then whole frames are cut off
 * the front, so bytes read too early wait there for a later call. Frames come out as they arrived:
 * fragments are not joined.
 */
#include "desktop/http/testing/ws_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "desktop/http/socket.h"

namespace wq::testing {

// Every early return leaves the status at 0, which tells a failed connection or an unfinished
// answer from a refusal by the server.
WsClient::WsClient(uint16_t port, std::string_view target, std::string_view extra_headers) {
  auto socket = connect_to_loopback("127.0.0.1", port);
  if (!socket) return;
  fd_ = std::move(*socket);
  std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                        std::string(extra_headers) + "\r\n";
  if (!write_all(fd_.get(), request)) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return;
    pollfd wait{fd_.get(), POLLIN, 0};
    // Waits at most a second at a time, so the 30 s deadline is checked even when nothing arrives.
    if (::poll(&wait, 1, 1000) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n <= 0) return;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
  if (buffer_.size() > 12) status_ = std::stoi(buffer_.substr(9, 3));
  // Only the head goes: frames that arrived in the same read stay for `next`.
  buffer_.erase(0, end + 4);
}

bool WsClient::send(WsOpcode opcode, std::string_view payload) {
  // 0x80 marks the frame as final, so each call sends a whole message or control frame.
  std::string frame(1, static_cast<char>(0x80 | static_cast<uint8_t>(opcode)));
  const uint8_t mask_bit = 0x80;
  if (payload.size() < 126) {
    frame += static_cast<char>(mask_bit | payload.size());
  } else if (payload.size() <= 0xffff) {
    frame += static_cast<char>(mask_bit | 126);
    // High byte first: 300 bytes go out as 0x01 0x2c.
    for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((payload.size() >> shift) & 0xff);
  } else {
    frame += static_cast<char>(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xff);
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return static_cast<bool>(write_all(fd_.get(), frame));
}

// Cuts one whole frame from the buffer, or leaves the buffer untouched when part of it is still to
// come. The payload is taken as it stands, because servers send theirs unmasked.
std::optional<WsMessage> WsClient::take_frame() {
  if (buffer_.size() < 2) return std::nullopt;
  auto byte = [&](std::size_t at) { return static_cast<uint8_t>(buffer_[at]); };
  uint64_t length = byte(1) & 0x7f;
  std::size_t head = 2;
  if (length == 126) {
    if (buffer_.size() < 4) return std::nullopt;
    length = (uint64_t{byte(2)} << 8) | byte(3);
    head = 4;
  } else if (length == 127) {
    if (buffer_.size() < 10) return std::nullopt;
    length = 0;
    for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
    head = 10;
  }
  if (buffer_.size() < head + length) return std::nullopt;
  WsMessage message{static_cast<WsOpcode>(byte(0) & 0x0f), buffer_.substr(head, length)};
  buffer_.erase(0, head + length);
  return message;
}

std::optional<WsMessage> WsClient::next(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Buffered frames come before the check for the end, so a close frame that arrived just before
    // the connection ended is still given out.
    if (auto frame = take_frame()) return frame;
    if (ended_) return std::nullopt;
    // Worked out anew each turn, so interrupted polls and partial frames don't lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd_.get(), POLLIN, 0};
    int got = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) continue;
    char chunk[65536];
    ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

uint16_t WsClient::close_code(const WsMessage& message) {
  if (message.opcode != WsOpcode::close || message.payload.size() < 2) return 0;
  // Unsigned bytes keep the sign out of the sum: 0x03 0xe8 gives 1000.
  return static_cast<uint16_t>((static_cast<uint8_t>(message.payload[0]) << 8) |
                               static_cast<uint8_t>(message.payload[1]));
}

std::string page_upgrade_headers(std::string_view origin, std::string_view secret) {
  return "Origin: " + std::string(origin) + "\r\nSec-WebSocket-Protocol: wrenquill-" + std::string(secret) + "\r\n";
}

}  // namespace wq::testing
