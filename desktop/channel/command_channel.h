#pragma once
// The page's command channel: a loopback listener of the shell's own,
// separate from the app server, through which the page calls commands and
// hears events.
//
//   POST /invoke/<name>   a call: a JSON body of arguments
//                         (Content-Type application/json), or raw bytes
//                         (application/octet-stream) with the call's headers.
//                         200 answers JSON (application/json) or bytes
//                         (application/octet-stream); any other status
//                         carries the one error sentence as a JSON string.
//   GET /events           server-sent events: every event the program emits.
//   GET /socket           the same calls and events over one WebSocket
//                         (channel_socket.h): the page's only way in, as
//                         it needs no connection per call.
//   POST /token           a page opened from a window-less run's address
//                         exchanges the one-time token of its fragment
//                         (header "X-Wrenquill-Token") for this run's
//                         secret: {"secret": "<hex>"}.
//   OPTIONS               the browser's preflight for the others.
//
// Every request must come from the app server's origin (its Origin header)
// and, apart from preflights, carry this run's secret in the header
// "X-Wrenquill-Secret"; the Host must be the channel's own address. Anything
// else is refused before a command is looked at. The secret is never written
// to a log.
//
// Connections that haven't shown the secret yet share a small pool of their
// own, must send their whole head within a short deadline, and give their
// place to a newer one when the pool is full; those that showed it (the
// page's socket above all) have a larger pool no stranger can fill.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/error.h"
#include "desktop/channel/channel_secret.h"
#include "desktop/commands/command.h"
#include "desktop/events/event_hub.h"
#include "desktop/http/loopback_server.h"
#include "desktop/http/socket.h"

namespace wq {

struct CommandChannelOptions {
  // The only origin whose pages may call: "http://localhost:{port}".
  std::string app_origin;
  // This run's secret (see new_channel_secret).
  std::string secret;
  // Hands an accepted call to the command entry (on the main thread); the
  // call answers through its own answer channel.
  std::function<void(CommandCall)> deliver;
  // The one event sender whose events stream to the pages.
  EventHub* events = nullptr;
  // The largest body a call may carry.
  std::uint64_t max_body_bytes = 256ull << 20;
  // How often an idle event stream gets a comment line (to notice a page
  // that went away).
  std::chrono::milliseconds keep_alive{15'000};
  // How long a connection may take to send its whole head, from its start.
  std::chrono::milliseconds head_timeout{2'000};
  // How long a call's body may pause between two reads.
  std::chrono::milliseconds read_timeout{10'000};
  // How long one send to a page that stops reading may take before its event
  // stream or socket ends.
  std::chrono::milliseconds send_timeout{30'000};
  // What a socket's page may leave unread (answers and events) before its
  // socket ends.
  std::size_t send_queue_bytes = 64u << 20;
  // Connections whose heads are still coming (the oldest gives way to a
  // new one once there are this many; each costs a buffer and a poll
  // entry), and live connections that showed the secret.
  std::size_t waiting_heads = 256;
  int64_t connection_cap = 64;
  // Calls of one socket that run at once; its later calls wait, in order,
  // so that another socket's calls never queue behind more than these.
  std::size_t calls_at_once = 64;
  // A socket whose page listens to no events is closed once it has had no
  // call for this long (the page opens a new one for its next call).
  std::chrono::milliseconds idle_timeout{60'000};
  // The tokens a page may exchange for the secret (the channel makes them).
  std::shared_ptr<PageTokens> page_tokens{};
};

class CommandChannel {
 public:
  // Binds 127.0.0.1 on a port the system chooses and starts serving.
  static Result<std::unique_ptr<CommandChannel>> start(CommandChannelOptions options);
  ~CommandChannel();

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}": what the page calls, and what joins the
  // page's connect-src.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "ws://127.0.0.1:{port}": the page's socket, which also joins connect-src.
  std::string socket_origin() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  const std::string& secret() const { return options_->secret; }
  // A one-time token for the page's address in a window-less run.
  Result<std::string> issue_page_token() { return options_->page_tokens->issue(); }

 private:
  CommandChannel() = default;
  uint16_t port_ = 0;
  std::shared_ptr<const CommandChannelOptions> options_;
  std::unique_ptr<LoopbackServer> server_;
};

// Serves one accepted connection of the channel (exposed for tests).
void serve_channel_connection(ConnectionPlace& connection, const CommandChannelOptions& options,
                              const std::string& expected_host);

}  // namespace wq
