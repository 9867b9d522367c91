#pragma once
// The one HTTP/1.1 engine of the program's loopback servers (the app server
// and the media server): one request per connection, no request bodies
// (a request announcing one gets 413), "Connection: close" on every answer,
// one thread per connection under a cap of live connections per listener
// (connection_pools.h); a connection over the cap gets a fixed 74-byte 503.
//
// A server is this engine plus a thread name, a cap and one route. The
// route is shared by every connection thread and called concurrently: it
// must be safe to call from several threads and must not change what it
// captured.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/error.h"
#include "desktop/http/answer_sender.h"
#include "desktop/http/connection_pools.h"
#include "desktop/http/http_request.h"
#include "desktop/http/http_response.h"
#include "desktop/http/socket.h"

namespace wq {

// A route: builds the answer to one request and cannot fail (every failure
// is a status code).
using RouteHandler = std::function<HttpResponse(const HttpRequest&)>;

// A whole connection's handling, for a server that speaks more than one
// request head and one answer (the page's command channel reads bodies and
// streams events). Called on the connection's own thread; the place owns the
// socket, which closes once the handler returned.
using ConnectionHandler = std::function<void(ConnectionPlace& connection)>;

// The answer sent, unread, to a connection beyond the cap.
inline constexpr std::string_view kServiceUnavailableAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct LoopbackServerOptions {
  // The name of the accept thread and of every connection thread (at most
  // 15 characters are shown by the system).
  std::string name;
  // The largest number of live connections of this listener that haven't
  // proved themselves (ConnectionPlace::prove); for a server whose
  // connections never do, of all its connections.
  int64_t cap = 64;
  // How long a connection may take to send its whole head, from its start.
  std::chrono::milliseconds read_timeout{10'000};
  // The send timeout of the fixed 503.
  std::chrono::milliseconds refusal_send_timeout{1'000};
  // The largest number of live connections that proved themselves.
  int64_t proved_cap = 0;
  // Whether the accept thread reads every connection's head itself, all of
  // them at once, before the connection gets a thread (with `read_timeout`
  // as the head's deadline). A connection still sending its head then costs
  // a buffer, not a thread or a place under `cap`, and when `waiting_heads`
  // of them wait one gives way to a new one (the oldest that sent part of a
  // head, or else the oldest): connections that trickle their heads, or
  // reconnect as soon as they are dropped, keep nobody out, as a whole head
  // is taken the moment it has come.
  bool read_heads_first = false;
  std::size_t waiting_heads = 64;
  // For a route's server, with heads read first: the accept thread also
  // asks the route and starts each answer itself, and one sending thread
  // sends what the sockets couldn't take at once, so no request waits for a
  // thread to wake. While the route runs no other head is answered (answers
  // under way go on): for a route that answers quickly, from memory, the
  // file system or a short read of the library.
  bool answers_from_loop = false;
  // For a server answering from its loop: how many such loops, each on a
  // thread of its own, take connections from the one listener (a new
  // connection wakes one of them) and answer them, under the same caps, with
  // `waiting_heads` shared out among them. On a busy machine each runnable
  // thread gets its share of the processors: a range waits less for a loop
  // that is ready to run.
  int answer_loops = 1;
  // For a route's server: the requests that are the page's own (the media
  // server's, under a path token). Their connections move to the pool of
  // those that proved themselves, `proved_cap` places that no stranger's
  // connection can take; the others are answered under `cap`. Empty: every
  // request is answered under `cap`.
  std::function<bool(const HttpRequest&)> page_request = {};
};

// Writes the status line, the route's headers, Content-Length and
// "Connection: close", then the body unless `method` is "HEAD". A body that
// ends early ends the copy without error.
Result<void> write_response_head(int fd, std::string_view method, HttpResponse response);

// Serves one accepted connection: reads one head, answers 413 to a body or
// asks the route, writes the answer and closes the socket.
void handle_app_connection(int socket, const RouteHandler& route, std::chrono::milliseconds read_timeout);
// The same for a connection the server admitted: its head read from the
// bytes the accept thread took first, and a request of the page's own moved
// into the page's pool (a 503 when that is full).
void handle_app_connection(ConnectionPlace& connection, const RouteHandler& route,
                           const LoopbackServerOptions& options);

// Runs the accept loop of `listener` on the calling thread until `stop` is
// set and the listener shut down (never, for the program's servers), each
// connection on a thread of its own handed whole to `handler`.
void serve_connections(int listener, const LoopbackServerOptions& options,
                       std::shared_ptr<const ConnectionHandler> handler,
                       const std::atomic<bool>* stop = nullptr);

// One listener with its accept thread. Destroying it stops accepting;
// connections already started finish on their own threads.
class LoopbackServer {
 public:
  static Result<std::unique_ptr<LoopbackServer>> start(UniqueFd listener, LoopbackServerOptions options,
                                                       std::shared_ptr<const RouteHandler> route);
  static Result<std::unique_ptr<LoopbackServer>> start(UniqueFd listener, LoopbackServerOptions options,
                                                       std::shared_ptr<const ConnectionHandler> handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return port_; }

 private:
  LoopbackServer() = default;
  static Result<std::unique_ptr<LoopbackServer>> start_answering_from_loop(
      UniqueFd listener, LoopbackServerOptions options, std::shared_ptr<const RouteHandler> route);
  // Starts the accept thread, which runs `serve` until the server stops.
  static Result<std::unique_ptr<LoopbackServer>> start_serving(UniqueFd listener, std::string name,
                                                               std::shared_ptr<AnswerSender> sender,
                                                               std::function<void(LoopbackServer&)> serve);
  UniqueFd listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  std::shared_ptr<AnswerSender> sender_;
};

}  // namespace wq
