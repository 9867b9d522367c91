#include "desktop/http/loopback_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <system_error>
#include <vector>

#include "desktop/http/request_head.h"

namespace wq {
namespace {

constexpr size_t kBodyChunk = 8192;

void name_this_thread(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

// Answers a connection beyond the cap without reading from it.
void refuse_connection(UniqueFd socket, std::chrono::milliseconds send_timeout) {
  (void)set_send_timeout(socket.get(), send_timeout);
  (void)write_all(socket.get(), kServiceUnavailableAnswer);
  ::shutdown(socket.get(), SHUT_WR);
}

// Small writes go out at once instead of waiting for the acknowledgement of
// the last: answers and socket frames are written whole, each with one call,
// and a client that delays its acknowledgements (40 ms on Linux) otherwise
// got every answer after the first of a burst that much later.
void send_writes_at_once(int socket) {
  int on = 1;
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Connection threads need little stack (buffers live on the heap or are
// 8 KiB); a small stack keeps their start and end cheap, which matters as
// every connection gets a thread of its own.
constexpr size_t kConnectionStack = 256 * 1024;

void say_connection_failed(const std::string& server, const char* what) {
  std::fprintf(stderr, "A connection of the %s server ended on an error: %s\n", server.c_str(), what);
}

// What the accept loop hands to a connection thread, owned by that thread.
struct ConnectionRecord {
  std::unique_ptr<ConnectionPlace> place;
  std::shared_ptr<const ConnectionHandler> handler;
  std::string name;
};

bool start_connection_thread(std::unique_ptr<ConnectionRecord> record) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, kConnectionStack);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  auto run = [](void* raw) -> void* {
    std::unique_ptr<ConnectionRecord> record(static_cast<ConnectionRecord*>(raw));
    name_this_thread(record->name);
    // Whatever a peer sends, nothing of it may end the process: a throw that
    // left this thread would. The connection closes with its place.
    try {
      (*record->handler)(*record->place);
    } catch (const std::exception& error) {
      say_connection_failed(record->name, error.what());
    } catch (...) {
      say_connection_failed(record->name, "an unknown error");
    }
    return nullptr;
  };
  int started = ::pthread_create(&thread, &attributes, run, record.get());
  ::pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  (void)record.release();
  return true;
}

// Hands up to `owed` bytes of `file`, from its position on, to the socket
// inside the kernel. Answers how many bytes are still owed when the file
// ended early (it shrank while served), or none when the kernel cannot send
// from this file at all, before any byte went (the caller copies instead).
Result<std::optional<uint64_t>> send_file_bytes(int socket, int file, uint64_t owed) {
  bool sent_any = false;
  while (owed > 0) {
    // One call moves at most about 2 GiB; larger files take several.
    size_t piece = static_cast<size_t>(std::min<uint64_t>(owed, size_t{1} << 30));
    ssize_t sent = ::sendfile(socket, file, nullptr, piece);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (!sent_any && (errno == EINVAL || errno == ENOSYS)) return std::optional<uint64_t>();
      return fail(system_error(errno).context("send the file"));
    }
    if (sent == 0) break;
    sent_any = true;
    owed -= static_cast<uint64_t>(sent);
  }
  return std::optional<uint64_t>(owed);
}

}  // namespace

Result<void> write_response_head(int fd, std::string_view method, HttpResponse response) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  head += reason_phrase(response.status);
  head += "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(response.length) + "\r\nConnection: close\r\n\r\n";
  if (auto written = write_all(fd, head); !written) return written;
  if (method == "HEAD" || !response.body) return {};

  uint64_t owed = response.length;
  if (int file = response.body->file_descriptor(); file >= 0 && owed > 0) {
    auto sent = send_file_bytes(fd, file, owed);
    if (!sent) return std::unexpected(std::move(sent.error()));
    // A file that ended early ends the body like any short body.
    if (*sent) return {};
  }
  char chunk[kBodyChunk];
  while (owed > 0) {
    auto read = response.body->read({chunk, static_cast<size_t>(std::min<uint64_t>(owed, kBodyChunk))});
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read == 0) break;
    if (auto written = write_all(fd, {chunk, *read}); !written) return written;
    owed -= *read;
  }
  return {};
}

namespace {

// The connection's request head, or none when it sent none whole in time or
// announced a body (answered 413: a route's server takes no bodies).
std::optional<HttpRequest> read_bodiless_request(int socket, SocketSource& source) {
  Result<HttpRequest> request;
  {
    auto reader = std::make_unique<HeadReader>(source);
    request = read_request_head(*reader);
  }
  if (!request) return std::nullopt;
  if (announced_body_length(*request) > 0) {
    (void)write_response_head(socket, request->method, HttpResponse::empty(413));
    return std::nullopt;
  }
  return std::move(*request);
}

}  // namespace

void handle_app_connection(int socket, const RouteHandler& route, std::chrono::milliseconds read_timeout) {
  // One deadline for the whole head, counted from the connection's start.
  SocketSource source(socket, std::chrono::steady_clock::now() + read_timeout);
  const auto request = read_bodiless_request(socket, source);
  if (!request) return;
  (void)write_response_head(socket, request->method, route(*request));
}

void handle_app_connection(ConnectionPlace& connection, const RouteHandler& route,
                           const LoopbackServerOptions& options) {
  const int socket = connection.fd();
  SocketSource source(socket, std::chrono::steady_clock::now() + options.read_timeout,
                      connection.early_bytes());
  const auto request = read_bodiless_request(socket, source);
  if (!request) return;
  if (options.page_request && options.page_request(*request) && !connection.prove()) {
    (void)write_response_head(socket, request->method, HttpResponse::empty(503));
    return;
  }
  (void)write_response_head(socket, request->method, route(*request));
}

namespace {

// Whether a whole head is a request of the page's own: such a connection
// never waits behind strangers' for a place.
bool is_page_request(std::string_view head, const LoopbackServerOptions& options) {
  if (!options.page_request) return false;
  MemorySource source(head);
  HeadReader reader(source);
  auto request = read_request_head(reader);
  return request && options.page_request(*request);
}

// Starts the thread of a connection whose head has come whole, or answers
// the fixed 503 when the pool of connections being checked is full.
void hand_on(UniqueFd socket, std::string head, ConnectionPools& pools, const LoopbackServerOptions& options,
             const std::shared_ptr<const ConnectionHandler>& handler) {
  auto place = is_page_request(head, options) ? pools.admit_proved(socket, std::move(head))
                                              : pools.admit(socket, std::move(head));
  if (!place) {
    refuse_connection(std::move(socket), options.refusal_send_timeout);
    return;
  }
  (void)start_connection_thread(
      std::make_unique<ConnectionRecord>(ConnectionRecord{std::move(place), handler, options.name}));
}

// Whether the bytes hold a whole head: they reach its empty line.
bool whole_head(std::string_view bytes) {
  return bytes.find("\n\r\n") != std::string_view::npos || bytes.find("\n\n") != std::string_view::npos;
}

void serve_heads_first(int listener, const LoopbackServerOptions& options,
                       const std::shared_ptr<const ConnectionHandler>& handler,
                       const std::atomic<bool>* stop) {
  struct Waiting {
    UniqueFd socket;
    std::string bytes;
    std::chrono::steady_clock::time_point deadline;
  };
  ConnectionPools pools({options.cap, options.proved_cap});
  std::deque<Waiting> waiting;  // oldest first
  std::vector<pollfd> polled;
  char chunk[kBodyChunk];
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    std::erase_if(waiting, [&](const Waiting& each) { return each.deadline <= now; });
    polled.assign(1, pollfd{listener, POLLIN, 0});
    int wait = -1;
    for (const auto& each : waiting) {
      polled.push_back({each.socket.get(), POLLIN, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(each.deadline - now).count();
      wait = wait < 0 ? static_cast<int>(left) : std::min(wait, static_cast<int>(left));
    }
    int ready = ::poll(polled.data(), polled.size(), wait);
    if (stop && stop->load()) return;
    if (ready < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Heads first, so that a whole head is never dropped for a newcomer.
    std::vector<bool> done(waiting.size(), false);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (!(polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Waiting& each = waiting[i];
      ssize_t got = ::recv(each.socket.get(), chunk, sizeof chunk, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0 || each.bytes.size() + static_cast<size_t>(got) > HeadReader::kHeadBudget) {
        done[i] = true;  // gone, or a head past the budget: closed unanswered
        continue;
      }
      each.bytes.append(chunk, static_cast<size_t>(got));
      if (whole_head(each.bytes)) {
        hand_on(std::move(each.socket), std::move(each.bytes), pools, options, handler);
        done[i] = true;
      }
    }
    for (std::size_t i = waiting.size(); i-- > 0;)
      if (done[i]) waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    if (!(polled[0].revents & POLLIN)) continue;
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (stop && stop->load()) {
      if (accepted >= 0) ::close(accepted);
      return;
    }
    if (accepted < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    send_writes_at_once(accepted);
    // The connection's thread reads and writes with blocking calls.
    int flags = ::fcntl(accepted, F_GETFL);
    ::fcntl(accepted, F_SETFL, flags & ~O_NONBLOCK);
    // When too many wait, one gives way: the oldest that has sent part of a
    // head and stalled, or else the oldest. A client that writes its head
    // right after connecting but whose bytes haven't been read yet is kept
    // over strangers trickling theirs.
    if (waiting.size() >= std::max<std::size_t>(options.waiting_heads, 1)) {
      auto stalled = std::ranges::find_if(waiting, [](const Waiting& each) { return !each.bytes.empty(); });
      waiting.erase(stalled != waiting.end() ? stalled : waiting.begin());
    }
    waiting.push_back({UniqueFd(accepted), {}, std::chrono::steady_clock::now() + options.read_timeout});
  }
}

}  // namespace

void serve_connections(int listener, const LoopbackServerOptions& options,
                       std::shared_ptr<const ConnectionHandler> handler, const std::atomic<bool>* stop) {
  if (options.read_heads_first) {
    serve_heads_first(listener, options, handler, stop);
    return;
  }
  ConnectionPools pools({options.cap, options.proved_cap});
  for (;;) {
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (stop && stop->load()) {
      if (accepted >= 0) ::close(accepted);
      return;
    }
    if (accepted < 0) {
      // Out of descriptors or memory: give the system a moment instead of
      // spinning on the same failure.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    send_writes_at_once(accepted);
    UniqueFd socket(accepted);
    auto place = pools.admit(socket);
    if (!place) {
      refuse_connection(std::move(socket), options.refusal_send_timeout);
      continue;
    }
    // When the thread cannot start, the record, and with it the place and
    // its socket, is dropped without an answer.
    (void)start_connection_thread(
        std::make_unique<ConnectionRecord>(ConnectionRecord{std::move(place), handler, options.name}));
  }
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(UniqueFd listener,
                                                              LoopbackServerOptions options,
                                                              std::shared_ptr<const RouteHandler> route) {
  auto handler = std::make_shared<const ConnectionHandler>(
      [route, options](ConnectionPlace& connection) { handle_app_connection(connection, *route, options); });
  return start(std::move(listener), std::move(options), std::move(handler));
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(
    UniqueFd listener, LoopbackServerOptions options, std::shared_ptr<const ConnectionHandler> handler) {
  auto port = local_port(listener.get());
  if (!port) return std::unexpected(std::move(port.error()));
  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  server->listener_ = std::move(listener);
  server->port_ = *port;
  std::string name = options.name;
  try {
    server->accept_thread_ = std::thread([raw = server.get(), options = std::move(options), handler]() {
      name_this_thread(options.name);
      // The accept thread reads strangers' heads too: a throw while it does
      // drops the connections it held and the loop starts again.
      for (;;) {
        try {
          serve_connections(raw->listener_.get(), options, handler, &raw->stop_);
          return;
        } catch (const std::exception& error) {
          say_connection_failed(options.name, error.what());
        } catch (...) {
          say_connection_failed(options.name, "an unknown error");
        }
        if (raw->stop_.load()) return;
      }
    });
  } catch (const std::system_error& error) {
    return fail(Error(error.what()).context("start the " + name + " thread"));
  }
  return server;
}

LoopbackServer::~LoopbackServer() {
  stop_.store(true);
  // Wakes the accept call; it then sees the stop flag.
  ::shutdown(listener_.get(), SHUT_RDWR);
  if (accept_thread_.joinable()) accept_thread_.join();
}

}  // namespace wq
