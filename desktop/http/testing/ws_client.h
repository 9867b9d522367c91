#pragma once
// A bare WebSocket client for tests of the command channel's socket: opens
// the socket with an upgrade request, sends masked frames and reads the
// server's frames one by one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/unique_fd.h"
#include "desktop/http/websocket_frames.h"

namespace wq::testing {

class WsClient {
 public:
  // Connects to 127.0.0.1:`port` and asks to upgrade `target` with these
  // extra header lines (each ending in "\r\n"). `status()` holds the
  // answer's status; a 101 makes the socket usable.
  WsClient(uint16_t port, std::string_view target, std::string_view extra_headers);

  int status() const { return status_; }
  int fd() const { return fd_.get(); }

  // Sends one masked frame; whether every byte went.
  bool send(WsOpcode opcode, std::string_view payload);
  bool send_text(std::string_view text) { return send(WsOpcode::text, text); }

  // The next frame the server sends, waiting up to `wait`; nothing when the
  // wait ran out or the connection ended (see `ended`).
  std::optional<WsMessage> next(std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Whether the server closed the connection (or it failed).
  bool ended() const { return ended_; }

  // The close code of a close frame's payload, or 0 without one.
  static uint16_t close_code(const WsMessage& message);

 private:
  std::optional<WsMessage> take_frame();

  UniqueFd fd_;
  int status_ = 0;
  std::string buffer_;
  bool ended_ = false;
};

// The extra header lines of the page's own upgrade: its origin and the
// secret offered as the subprotocol.
std::string page_upgrade_headers(std::string_view origin, std::string_view secret);

}  // namespace wq::testing
