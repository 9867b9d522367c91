#include "desktop/channel/channel_socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/white_space.h"
#include "desktop/channel/call_arguments.h"
#include "desktop/channel/socket_call.h"
#include "desktop/channel/socket_calls.h"
#include "desktop/channel/socket_writer.h"
#include "desktop/http/websocket_frames.h"

namespace wq {

namespace {

constexpr std::string_view subprotocol_prefix = "wrenquill-";

void send_answer(SocketWriter& writer, std::uint32_t id, const Answer& answer) {
  // A page gone or ending drops the answer; its client hears of the end.
  switch (answer.kind) {
    case Answer::Kind::raw:
      (void)writer.send(websocket_frame(WsOpcode::binary, socket_answer_prefix(id) + answer.bytes));
      return;
    case Answer::Kind::json: {
      // The value is already encoded by the command; it goes in unparsed,
      // and a text the command keeps goes from where it is kept.
      std::string head = "{\"id\":" + std::to_string(id) + ",\"value\":";
      if (!answer.shared_texts.empty()) {
        std::size_t length = head.size() + 1;
        for (const auto& part : answer.shared_texts) length += part->size();
        (void)writer.send(websocket_frame_head(WsOpcode::text, length) + head, answer.shared_texts, "}");
        return;
      }
      std::string written;
      if (answer.bytes.empty()) written = answer_json_text(answer.value, answer.bytes);
      const std::string& value = answer.bytes.empty() ? written : answer.bytes;
      std::string frame = websocket_frame_head(WsOpcode::text, head.size() + value.size() + 1);
      frame.reserve(frame.size() + head.size() + value.size() + 1);
      ((frame += head) += value) += '}';
      (void)writer.send(std::move(frame));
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

// What the calls of one socket may hold in memory while they wait.
constexpr std::size_t kWaitingCallBytes = 64u << 20;

// Sends every event to the page until the socket or the hub closes; a ping
// while idle notices a page that went away. A page the hub cut off for
// falling behind has missed events: its socket ends, so that it reconnects.
void pump_events(std::chrono::milliseconds keep_alive, const std::shared_ptr<SocketWriter>& writer,
                 const std::shared_ptr<EventHub::Subscription>& subscription) {
  // A throw here would end the process: it ends the socket instead.
  try {
    while (!subscription->closed()) {
      auto frame = subscription->next(keep_alive);
      bool sent = frame ? writer->send(websocket_frame(WsOpcode::text, *frame))
                        : writer->send(websocket_frame(WsOpcode::ping, {}));
      if (!sent) return;
    }
    if (subscription->cut_off()) writer->fail();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "A page's event stream ended on an error: %s\n", error.what());
    writer->fail();
  }
}

// Ends the socket's calls and its writer however its reading ends (a throw
// included), before the connection's thread closes the socket: the writer's
// thread must never write to a descriptor that may already be another's.
class SocketEnd {
 public:
  explicit SocketEnd(std::shared_ptr<SocketWriter> writer) : writer_(std::move(writer)) {}
  SocketEnd(const SocketEnd&) = delete;
  SocketEnd& operator=(const SocketEnd&) = delete;
  ~SocketEnd() {
    if (calls_) calls_->end();
    writer_->stop();
  }
  void set_calls(std::shared_ptr<SocketCalls> calls) { calls_ = std::move(calls); }

 private:
  std::shared_ptr<SocketWriter> writer_;
  std::shared_ptr<SocketCalls> calls_;
};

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

std::optional<std::string> offered_view(std::string_view protocols) {
  constexpr std::string_view prefix = "wqview.";
  while (!protocols.empty()) {
    auto comma = protocols.find(',');
    auto protocol = trim_ascii_space(protocols.substr(0, comma));
    if (protocol.starts_with(prefix)) {
      const std::string_view label = protocol.substr(prefix.size());
      const bool plain = std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
      });
      if (!label.empty() && label.size() <= 64 && plain) return std::string(label);
      return std::nullopt;
    }
    if (comma == std::string_view::npos) break;
    protocols.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

void serve_channel_socket(int fd, const CommandChannelOptions& options, std::string_view key,
                          std::string_view buffered, std::string_view protocols) {
  // A page that stops reading must not hold the writer forever.
  (void)set_send_timeout(fd, options.send_timeout);
  auto writer = SocketWriter::start(fd, options.send_queue_bytes);
  SocketEnd end(writer);
  std::string head =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      websocket_accept_value(key) + "\r\nSec-WebSocket-Protocol: " + channel_subprotocol(options.secret) +
      "\r\n\r\n";
  // Subscribed before the page learns the socket is open, so every event
  // sent after that reaches it.
  std::shared_ptr<EventHub::Subscription> subscription;
  if (options.events) subscription = options.events->subscribe(offered_view(protocols).value_or(""));
  if (!writer->send(head)) return;

  // The pump runs beside the reader and ends on its own once a send fails
  // after the socket closed.
  if (subscription) {
    std::thread([keep_alive = options.keep_alive, writer, subscription] {
      pump_events(keep_alive, writer, subscription);
    }).detach();
  }

  auto calls =
      SocketCalls::make(options.calls_at_once, kWaitingCallBytes, options.deliver,
                        [writer](std::uint32_t id, Answer answer) { send_answer(*writer, id, answer); });
  end.set_calls(calls);
  // Whether the page listens to events: a socket that listens stays open
  // however long it is quiet; one that doesn't is closed once idle.
  bool listening = false;
  auto last_call = std::chrono::steady_clock::now();

  WsReader reader(options.max_body_bytes);
  reader.feed(buffered);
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
      auto call = decode_socket_call(*message);
      if (!call) {
        if (auto notice = decode_listening(*message)) {
          listening = *notice;
          continue;
        }
        // A message that isn't one of the protocol's ends the socket (the
        // page is not one of ours).
        writer->close(kWsProtocolError);
        open = false;
        break;
      }
      last_call = std::chrono::steady_clock::now();
      if (!calls->take(std::move(*call), message->payload.size())) {
        open = false;
        break;
      }
    }
    if (!open) break;
    if (auto fault = reader.failure()) {
      writer->close(*fault);
      break;
    }
    // An open page may be quiet for as long as it likes while it listens;
    // the event pump's pings notice a page that went away.
    auto idle_at = last_call + options.idle_timeout;
    auto now = std::chrono::steady_clock::now();
    if (!listening && now >= idle_at) {
      if (calls->idle()) {
        // Read nothing more: calls the page sent meanwhile were not run,
        // and the normal close tells it to send them again.
        writer->close(kWsNormalClose);
        break;
      }
      last_call = now;  // a call still runs: look again later
      continue;
    }
    pollfd ready{fd, POLLIN, 0};
    int wait = listening
                   ? -1
                   : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(idle_at - now).count());
    int polled = ::poll(&ready, 1, wait);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reader.feed({chunk, static_cast<std::size_t>(got)});
  }
}

}  // namespace wq
