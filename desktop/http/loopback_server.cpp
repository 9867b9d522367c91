#include "desktop/http/loopback_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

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

// Gives back a connection's place in the live count when its thread ends.
struct LivePlace {
  std::shared_ptr<std::atomic<int64_t>> live;
  ~LivePlace() { live->fetch_sub(1); }
};

// Connection threads need little stack (buffers live on the heap or are
// 8 KiB); a small stack keeps their start and end cheap, which matters as
// every connection gets a thread of its own.
constexpr size_t kConnectionStack = 256 * 1024;

// What the accept loop hands to a connection thread, owned by that thread.
struct ConnectionRecord {
  UniqueFd socket;
  std::shared_ptr<const ConnectionHandler> handler;
  std::shared_ptr<std::atomic<int64_t>> live;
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
    LivePlace place{std::move(record->live)};
    (*record->handler)(std::move(record->socket));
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

void handle_app_connection(UniqueFd socket, const RouteHandler& route,
                           std::chrono::milliseconds read_timeout) {
  // One deadline for the whole head, counted from the connection's start.
  SocketSource source(socket.get(), std::chrono::steady_clock::now() + read_timeout);
  Result<HttpRequest> request;
  {
    auto reader = std::make_unique<HeadReader>(source);
    request = read_request_head(*reader);
  }
  if (!request) return;
  if (announced_body_length(*request) > 0) {
    (void)write_response_head(socket.get(), request->method, HttpResponse::empty(413));
    return;
  }
  (void)write_response_head(socket.get(), request->method, route(*request));
}

void serve_loopback(int listener, const LoopbackServerOptions& options,
                    std::shared_ptr<const RouteHandler> route, const std::atomic<bool>* stop) {
  auto handler =
      std::make_shared<const ConnectionHandler>([route, timeout = options.read_timeout](UniqueFd socket) {
        handle_app_connection(std::move(socket), *route, timeout);
      });
  serve_connections(listener, options, std::move(handler), stop);
}

void serve_connections(int listener, const LoopbackServerOptions& options,
                       std::shared_ptr<const ConnectionHandler> handler, const std::atomic<bool>* stop) {
  auto live = std::make_shared<std::atomic<int64_t>>(0);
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
    UniqueFd socket(accepted);
    if (live->load() >= options.cap) {
      refuse_connection(std::move(socket), options.refusal_send_timeout);
      continue;
    }
    live->fetch_add(1);
    auto connection =
        std::make_unique<ConnectionRecord>(ConnectionRecord{std::move(socket), handler, live, options.name});
    // When the thread cannot start, the record, and with it the socket, is
    // dropped without an answer.
    if (!start_connection_thread(std::move(connection))) live->fetch_sub(1);
  }
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(UniqueFd listener,
                                                              LoopbackServerOptions options,
                                                              std::shared_ptr<const RouteHandler> route) {
  auto handler =
      std::make_shared<const ConnectionHandler>([route, timeout = options.read_timeout](UniqueFd socket) {
        handle_app_connection(std::move(socket), *route, timeout);
      });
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
      serve_connections(raw->listener_.get(), options, handler, &raw->stop_);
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
