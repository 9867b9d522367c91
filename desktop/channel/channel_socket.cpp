#include "desktop/channel/channel_socket.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/white_space.h"
#include "desktop/channel/call_arguments.h"
#include "desktop/channel/socket_call.h"
#include "desktop/http/websocket_frames.h"

namespace wq {

namespace {

constexpr std::string_view subprotocol_prefix = "wrenquill-";

// The socket's sending side, shared by the reader (control answers), the
// calls' answers (from any thread) and the event pump. A send that fails ends
// the socket: the page's client then reconnects and hears that its calls in
// flight are lost, instead of waiting for answers that would be dropped.
struct SocketWriter {
  int fd;
  std::mutex mutex;
  bool open = true;

  bool send(const std::string& frame) {
    std::lock_guard lock(mutex);
    if (!open) return false;
    std::size_t sent = 0;
    while (sent < frame.size()) {
      ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A close frame can follow only a whole frame.
        end_locked(sent == 0 ? std::optional<uint16_t>(kWsInternalError) : std::nullopt);
        return false;
      }
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void close(uint16_t code) {
    std::lock_guard lock(mutex);
    if (open) end_locked(code);
  }

 private:
  void end_locked(std::optional<uint16_t> code) {
    if (code) (void)write_all(fd, websocket_close_frame(*code));
    open = false;
    ::shutdown(fd, SHUT_RDWR);
  }
};

void send_answer(SocketWriter& writer, std::uint32_t id, const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::raw:
      (void)writer.send(websocket_frame(WsOpcode::binary, socket_answer_prefix(id) + answer.bytes));
      return;
    case Answer::Kind::json: {
      // The value is already encoded by the command; it goes in unparsed.
      std::string text = "{\"id\":" + std::to_string(id) +
                         ",\"value\":" + answer_json_text(answer.value, answer.bytes) + "}";
      (void)writer.send(websocket_frame(WsOpcode::text, text));
      return;
    }
    case Answer::Kind::error: {
      nlohmann::json text = {{"id", id}, {"error", answer.bytes}};
      (void)writer.send(websocket_frame(WsOpcode::text,
                                        text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
      return;
    }
  }
}

// Hands one call message on; a message that isn't a call of the protocol
// ends the socket (the page is not one of ours).
bool deliver_message(const WsMessage& message, const CommandChannelOptions& options,
                     const std::shared_ptr<SocketWriter>& writer) {
  auto call = decode_socket_call(message);
  if (!call) return false;
  auto respond = [writer, id = call->id](Answer answer) { send_answer(*writer, id, answer); };
  if (call->raw)
    options.deliver(
        CommandCall(std::move(call->name), std::move(call->body), std::move(call->headers), respond));
  else
    options.deliver(CommandCall(std::move(call->name), std::move(call->args), {}, respond));
  return true;
}

// Sends every event to the page until the socket or the hub closes; a ping
// while idle notices a page that went away. A page the hub cut off for
// falling behind has missed events: its socket ends, so that it reconnects.
void pump_events(std::chrono::milliseconds keep_alive, const std::shared_ptr<SocketWriter>& writer,
                 const std::shared_ptr<EventHub::Subscription>& subscription) {
  while (!subscription->closed()) {
    auto frame = subscription->next(keep_alive);
    bool sent = frame ? writer->send(websocket_frame(WsOpcode::text, *frame))
                      : writer->send(websocket_frame(WsOpcode::ping, {}));
    if (!sent) return;
  }
  if (subscription->cut_off()) writer->close(kWsInternalError);
}

}  // namespace

std::string channel_subprotocol(const std::string& secret) {
  return std::string(subprotocol_prefix) + secret;
}

std::optional<std::string> offered_secret(std::string_view protocols) {
  while (!protocols.empty()) {
    auto comma = protocols.find(',');
    auto protocol = trim_ascii_space(protocols.substr(0, comma));
    if (protocol.starts_with(subprotocol_prefix))
      return std::string(protocol.substr(subprotocol_prefix.size()));
    if (comma == std::string_view::npos) break;
    protocols.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

void serve_channel_socket(int fd, const CommandChannelOptions& options, std::string_view key,
                          std::string_view buffered) {
  auto writer = std::make_shared<SocketWriter>();
  writer->fd = fd;
  // A page that stops reading must not hold senders forever.
  (void)set_send_timeout(fd, options.send_timeout);
  std::string head =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      websocket_accept_value(key) + "\r\nSec-WebSocket-Protocol: " + channel_subprotocol(options.secret) +
      "\r\n\r\n";
  // Subscribed before the page learns the socket is open, so every event
  // sent after that reaches it.
  std::shared_ptr<EventHub::Subscription> subscription;
  if (options.events) subscription = options.events->subscribe();
  if (!writer->send(head)) return;

  // The pump runs beside the reader and ends on its own once a send fails
  // after the socket closed.
  if (subscription) {
    std::thread([keep_alive = options.keep_alive, writer, subscription] {
      pump_events(keep_alive, writer, subscription);
    }).detach();
  }

  WsReader reader(options.max_body_bytes);
  reader.feed(buffered);
  SocketSource source(fd);
  char chunk[16384];
  bool open = true;
  while (open) {
    while (auto message = reader.next()) {
      if (message->opcode == WsOpcode::close) {
        writer->close(kWsNormalClose);
        open = false;
        break;
      }
      if (message->opcode == WsOpcode::ping) {
        (void)writer->send(websocket_frame(WsOpcode::pong, message->payload));
        continue;
      }
      if (message->opcode == WsOpcode::pong) continue;
      if (!deliver_message(*message, options, writer)) {
        writer->close(kWsProtocolError);
        open = false;
        break;
      }
    }
    if (!open) break;
    if (auto fault = reader.failure()) {
      writer->close(*fault);
      break;
    }
    // No read timeout: an open page may be quiet for as long as it likes;
    // the event pump's pings notice a page that went away.
    auto got = source.read({chunk, sizeof chunk});
    if (!got || *got == 0) break;
    reader.feed({chunk, *got});
  }
  {
    std::lock_guard lock(writer->mutex);
    writer->open = false;
  }
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace wq
