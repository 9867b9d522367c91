#include "desktop/http/loopback_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <system_error>
#include <vector>

#include "desktop/http/answer_sender.h"
#include "desktop/http/request_head.h"
#include "desktop/http/thread_stacks.h"

namespace wq {
namespace {

constexpr size_t kBodyChunk = 8192;

// Every thread of a server starts so: named after it, and sending without
// a peer's reset ending the process.
void start_server_thread(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  keep_pipe_signal_from_this_thread();
}

// Answers a connection beyond the cap without reading from it.
void refuse_connection(UniqueFd socket, std::chrono::milliseconds send_timeout) {
  (void)set_send_timeout(socket.get(), send_timeout);
  (void)write_all(socket.get(), kServiceUnavailableAnswer);
  ::shutdown(socket.get(), SHUT_WR);
}

// Set again on a connection (every one has it from its listener), sends
// what a write that announced more left waiting.
void send_writes_at_once(int socket) {
  int on = 1;
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void say_connection_failed(const std::string& server, const char* what) {
  std::fprintf(stderr, "A connection of the %s server ended on an error: %s\n", server.c_str(), what);
}

// What the accept loop hands to a connection thread, owned by that thread.
struct ConnectionRecord {
  std::unique_ptr<ConnectionPlace> place;
  std::shared_ptr<const ConnectionHandler> handler;
  std::string name;
};

// Every connection gets a thread of its own, whose start and end then
// matter: it is a kept one.
bool start_connection_thread(std::unique_ptr<ConnectionRecord> record) {
  auto run = [](void* raw) {
    std::unique_ptr<ConnectionRecord> record(static_cast<ConnectionRecord*>(raw));
    start_server_thread(record->name);
    // Whatever a peer sends, nothing of it may end the process: a throw that
    // left this thread would. The connection closes with its place.
    try {
      (*record->handler)(*record->place);
    } catch (const std::exception& error) {
      say_connection_failed(record->name, error.what());
    } catch (...) {
      say_connection_failed(record->name, "an unknown error");
    }
  };
  if (!run_on_kept_thread(run, record.get())) return false;
  (void)record.release();
  return true;
}

// Hands up to `owed` bytes of `file`, from `*offset` on (from its position
// when that is null), to the socket inside the kernel. Answers how many
// bytes are still owed when the file ended early (it shrank while served),
// or none when the kernel cannot send from this file at all, before any
// byte went (the caller copies instead).
Result<std::optional<uint64_t>> send_file_bytes(int socket, int file, off_t* offset, uint64_t owed) {
  bool sent_any = false;
  while (owed > 0) {
    // One call moves at most about 2 GiB; larger files take several.
    size_t piece = static_cast<size_t>(std::min<uint64_t>(owed, size_t{1} << 30));
    ssize_t sent = ::sendfile(socket, file, offset, piece);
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
  const std::string head = response_head(response);
  const bool with_body = method != "HEAD" && response.body;
  uint64_t owed = response.length;
  const int file = with_body && owed > 0 ? response.body->file_descriptor() : -1;
  // A file's head leaves in the packet of its first bytes.
  if (auto written = file >= 0 ? write_all_before_more(fd, head) : write_all(fd, head); !written)
    return written;
  if (!with_body) return {};

  bool sent_by_kernel = false;
  if (file >= 0) {
    auto sent = send_file_bytes(fd, file, response.body->file_offset(), owed);
    if (!sent) return std::unexpected(std::move(sent.error()));
    // A file that ended early ends the body like any short body.
    if (*sent) {
      owed = **sent;
      sent_by_kernel = true;
    }
  }
  char chunk[kBodyChunk];
  while (owed > 0 && !sent_by_kernel) {
    auto read = response.body->read({chunk, static_cast<size_t>(std::min<uint64_t>(owed, kBodyChunk))});
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read == 0) break;
    if (auto written = write_all(fd, {chunk, *read}); !written) return written;
    owed -= *read;
  }
  // A short body's last bytes (or the head alone) may still wait for more.
  if (owed > 0) send_writes_at_once(fd);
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

// A connection whose head the accept thread is still reading.
struct Waiting {
  UniqueFd socket;
  std::string bytes;
  std::chrono::steady_clock::time_point deadline;
};

enum class HeadProgress { partial, whole, gone };

// Takes what the connection has sent without waiting for more. Gone: the
// peer left, or the head went past the budget (closed unanswered).
HeadProgress read_more_head(Waiting& each, std::span<char> chunk) {
  ssize_t got = ::recv(each.socket.get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return HeadProgress::partial;
  if (got <= 0 || each.bytes.size() + static_cast<size_t>(got) > HeadReader::kHeadBudget)
    return HeadProgress::gone;
  each.bytes.append(chunk.data(), static_cast<size_t>(got));
  return whole_head(each.bytes) ? HeadProgress::whole : HeadProgress::partial;
}

// New connections taken per wake of the loop before the waiting heads are
// looked at again.
constexpr int kAcceptsPerWake = 64;

// What becomes of a connection whose head came whole.
using WholeHeadTaker = std::function<void(UniqueFd socket, std::string head, ConnectionPools& pools)>;

// One loop reading heads; several may share a listener and their pools.
// `exclusive_poller` (-1 for none) is a wait set holding the listener alone,
// woken for one of the loops waiting on it per new connection: the loop
// waits there while no head is waiting, as a poll of the listener would wake
// every loop for each connection.
void serve_heads_first(int listener, const LoopbackServerOptions& options, const WholeHeadTaker& take,
                       int accept_flags, const std::atomic<bool>* stop, ConnectionPools& pools,
                       std::size_t waiting_heads, int exclusive_poller) {
  std::deque<Waiting> waiting;  // oldest first
  std::vector<pollfd> polled;
  char chunk[kBodyChunk];
  // Connections come in bursts: each wake takes all that wait. A connection
  // is accepted blocking when a thread of its own reads and writes; the
  // loop's own reads don't wait.
  ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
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
    int ready;
    if (exclusive_poller >= 0 && waiting.empty()) {
      epoll_event event{};
      ready = ::epoll_wait(exclusive_poller, &event, 1, -1);
      if (ready > 0) polled[0].revents = POLLIN;
    } else {
      ready = ::poll(polled.data(), polled.size(), wait);
    }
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
      switch (read_more_head(each, chunk)) {
        case HeadProgress::partial:
          continue;
        case HeadProgress::whole:
          take(std::move(each.socket), std::move(each.bytes), pools);
          break;
        case HeadProgress::gone:
          break;
      }
      done[i] = true;
    }
    for (std::size_t i = waiting.size(); i-- > 0;)
      if (done[i]) waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    if (!(polled[0].revents & POLLIN)) continue;
    for (int taken = 0; taken < kAcceptsPerWake; ++taken) {
      int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | accept_flags);
      if (stop && stop->load()) {
        if (accepted >= 0) ::close(accepted);
        return;
      }
      if (accepted < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      }
      Waiting fresh{UniqueFd(accepted), {}, std::chrono::steady_clock::now() + options.read_timeout};
      // A client mostly sends its head with the connection: it is taken at
      // once instead of after another wait.
      if (auto progress = read_more_head(fresh, chunk); progress != HeadProgress::partial) {
        if (progress == HeadProgress::whole) take(std::move(fresh.socket), std::move(fresh.bytes), pools);
        continue;
      }
      // When too many wait, one gives way: the oldest that has sent part of
      // a head and stalled, or else the oldest. A client that writes its
      // head right after connecting but whose bytes haven't come yet is kept
      // over strangers trickling theirs.
      if (waiting.size() >= std::max<std::size_t>(waiting_heads, 1)) {
        auto stalled = std::ranges::find_if(waiting, [](const Waiting& each) { return !each.bytes.empty(); });
        waiting.erase(stalled != waiting.end() ? stalled : waiting.begin());
      }
      waiting.push_back(std::move(fresh));
    }
  }
}

// Answers a whole head from the loop: the route is asked here and the
// answer starts at once, its rest left to the sender.
void answer_from_loop(UniqueFd socket, std::string_view head, ConnectionPools& pools,
                      const LoopbackServerOptions& options, const RouteHandler& route, AnswerSender& sender) {
  std::optional<HttpRequest> request;
  {
    MemorySource source(head);
    HeadReader reader(source);
    if (auto read = read_request_head(reader)) request = std::move(*read);
  }
  const bool page = request && options.page_request && options.page_request(*request);
  auto place = page ? pools.admit_proved(socket, {}) : pools.admit(socket, {});
  if (!place) {
    refuse_connection(std::move(socket), options.refusal_send_timeout);
    return;
  }
  if (!request) return;
  HttpResponse response;
  if (announced_body_length(*request) > 0) {
    response = HttpResponse::empty(413);
  } else {
    // As on a connection's own thread: a throw closes this connection only.
    try {
      response = route(*request);
    } catch (const std::exception& error) {
      say_connection_failed(options.name, error.what());
      return;
    } catch (...) {
      say_connection_failed(options.name, "an unknown error");
      return;
    }
  }
  sender.send(answer_in_flight(std::move(place), request->method, std::move(response)));
}

void serve_routes_from_loop(int listener, const LoopbackServerOptions& options, const RouteHandler& route,
                            AnswerSender& sender, const std::atomic<bool>* stop) {
  ConnectionPools pools({options.cap, options.proved_cap});
  const auto loops = static_cast<std::size_t>(std::max(options.answer_loops, 1));
  const std::size_t waiting_heads = std::max<std::size_t>(options.waiting_heads / loops, 1);
  auto take = [&](UniqueFd socket, std::string head, ConnectionPools& pools) {
    answer_from_loop(std::move(socket), head, pools, options, route, sender);
  };
  if (loops == 1) {
    serve_heads_first(listener, options, take, SOCK_NONBLOCK, stop, pools, waiting_heads, -1);
    return;
  }
  // Every loop waits on a set of its own with the listener marked exclusive.
  std::vector<UniqueFd> pollers;
  for (std::size_t i = 0; i < loops; ++i) {
    UniqueFd poller(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    if (!poller || ::epoll_ctl(poller.get(), EPOLL_CTL_ADD, listener, &event) != 0) break;
    pollers.push_back(std::move(poller));
  }
  if (pollers.empty()) {
    serve_heads_first(listener, options, take, SOCK_NONBLOCK, stop, pools, options.waiting_heads, -1);
    return;
  }
  auto loop = [&](int poller) {
    // As on the accept thread: a throw drops the connections this loop held
    // and the loop starts again.
    for (;;) {
      try {
        serve_heads_first(listener, options, take, SOCK_NONBLOCK, stop, pools, waiting_heads, poller);
        return;
      } catch (const std::exception& error) {
        say_connection_failed(options.name, error.what());
      } catch (...) {
        say_connection_failed(options.name, "an unknown error");
      }
      if (stop && stop->load()) return;
    }
  };
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < pollers.size(); ++i) {
    try {
      others.emplace_back([&, poller = pollers[i].get()] {
        start_server_thread(options.name);
        loop(poller);
      });
    } catch (const std::system_error&) {
      break;  // fewer loops answer
    }
  }
  loop(pollers[0].get());
  for (auto& other : others) other.join();
}

}  // namespace

void serve_connections(int listener, const LoopbackServerOptions& options,
                       std::shared_ptr<const ConnectionHandler> handler, const std::atomic<bool>* stop) {
  if (options.read_heads_first) {
    ConnectionPools pools({options.cap, options.proved_cap});
    serve_heads_first(
        listener, options,
        [&](UniqueFd socket, std::string head, ConnectionPools& pools) {
          hand_on(std::move(socket), std::move(head), pools, options, handler);
        },
        0, stop, pools, options.waiting_heads, -1);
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
  if (options.answers_from_loop)
    return start_answering_from_loop(std::move(listener), std::move(options), route);
  auto handler = std::make_shared<const ConnectionHandler>(
      [route, options](ConnectionPlace& connection) { handle_app_connection(connection, *route, options); });
  return start(std::move(listener), std::move(options), std::move(handler));
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(
    UniqueFd listener, LoopbackServerOptions options, std::shared_ptr<const ConnectionHandler> handler) {
  std::string name = options.name;
  return start_serving(std::move(listener), std::move(name), nullptr,
                       [options = std::move(options), handler](LoopbackServer& server) {
                         serve_connections(server.listener_.get(), options, handler, &server.stop_);
                       });
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start_answering_from_loop(
    UniqueFd listener, LoopbackServerOptions options, std::shared_ptr<const RouteHandler> route) {
  auto sender = AnswerSender::start(options.name);
  if (!sender) return std::unexpected(std::move(sender.error()));
  // A connection is taken once its head begins to come (most come with
  // their first packet), not when it opens: each answer then costs one wake
  // of the loop, not one for the connection and one for its head. One that
  // stays silent is taken after a second and meets the head's deadline.
  constexpr int kSilentSeconds = 1;
  (void)::setsockopt(listener.get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &kSilentSeconds, sizeof kSilentSeconds);
  std::string name = options.name;
  return start_serving(std::move(listener), std::move(name), std::move(*sender),
                       [options = std::move(options), route](LoopbackServer& server) {
                         serve_routes_from_loop(server.listener_.get(), options, *route, *server.sender_,
                                                &server.stop_);
                       });
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start_serving(
    UniqueFd listener, std::string name, std::shared_ptr<AnswerSender> sender,
    std::function<void(LoopbackServer&)> serve) {
  auto port = local_port(listener.get());
  if (!port) {
    if (sender) sender->finish();
    return std::unexpected(std::move(port.error()));
  }
  std::unique_ptr<LoopbackServer> server(new LoopbackServer());
  server->listener_ = std::move(listener);
  server->port_ = *port;
  server->sender_ = std::move(sender);
  try {
    server->accept_thread_ = std::thread([raw = server.get(), name, serve = std::move(serve)]() {
      start_server_thread(name);
      // The accept thread reads strangers' heads too: a throw while it does
      // drops the connections it held and the loop starts again.
      for (;;) {
        try {
          serve(*raw);
          return;
        } catch (const std::exception& error) {
          say_connection_failed(name, error.what());
        } catch (...) {
          say_connection_failed(name, "an unknown error");
        }
        if (raw->stop_.load()) return;
      }
    });
  } catch (const std::system_error& error) {
    if (server->sender_) server->sender_->finish();
    return fail(Error(error.what()).context("start the " + name + " thread"));
  }
  return server;
}

LoopbackServer::~LoopbackServer() {
  stop_.store(true);
  // Wakes the accept call; it then sees the stop flag.
  ::shutdown(listener_.get(), SHUT_RDWR);
  if (accept_thread_.joinable()) accept_thread_.join();
  // Answers under way go on to their end.
  if (sender_) sender_->finish();
}

}  // namespace wq
