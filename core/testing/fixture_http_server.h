#pragma once
// A small HTTP/1.1 server on the loopback address for tests: one request per
// connection, answered from routes the test sets up. Besides plain answers
// it can misbehave the ways real servers do: send the body a few bytes at a
// time (trickle), send the headers and then nothing (stall), declare a
// longer body than it sends and close (cut short). Every request is
// recorded so tests can check what a client sent. Unknown paths answer 404.
//
// With `https` it speaks TLS with a server certificate for 127.0.0.1 and
// localhost, signed by a certificate authority made for this server alone;
// clients trust it through `ca_file()`.
//
// Thread-safe: routes may be changed while clients are connected. Stopping
// (or destroying) the server wakes every stalled or trickling answer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace wq::testing {

struct FixtureRequest {
  std::string method;
  std::string target;                          // as sent: a path with query, or a full URL through a proxy
  std::string path;                            // the target's path without query or scheme and host
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lower_case_name) const;
};

struct FixtureResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The Content-Length to declare; the body's size when unset.
  std::optional<std::size_t> declared_length;
  // Send no Content-Length at all (the body ends when the connection closes).
  bool omit_length = false;
  // Send this many body bytes, then nothing more until the client goes away
  // or the server stops (the headers alone when 0).
  std::optional<std::size_t> stall_after;
  // Send the body in pieces of this many bytes, pausing between pieces.
  std::optional<std::size_t> trickle_bytes;
  std::chrono::milliseconds trickle_pause{10};

  static FixtureResponse text(std::string body, int status = 200);
  static FixtureResponse file(const std::filesystem::path& path);
  static FixtureResponse redirect(std::string location, int status = 302);
};

using FixtureHandler = std::function<FixtureResponse(const FixtureRequest&)>;

struct FixtureServerOptions {
  bool https = false;
};

class FixtureHttpServer {
 public:
  // Binds 127.0.0.1 on a port the system picks and starts serving.
  explicit FixtureHttpServer(FixtureServerOptions options = {});
  ~FixtureHttpServer();
  FixtureHttpServer(const FixtureHttpServer&) = delete;
  FixtureHttpServer& operator=(const FixtureHttpServer&) = delete;

  void route(const std::string& path, FixtureResponse response);
  void route(const std::string& path, FixtureHandler handler);

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" (or "https://") followed by `path_and_query`.
  std::string url(std::string_view path_and_query) const;
  // The PEM file of the authority that signed an HTTPS server's certificate.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // "127.0.0.1:{port}", for proxy settings.
  std::string authority() const;
  std::vector<FixtureRequest> requests() const;
  // Connections whose answer is still being written (stalled ones included).
  int open_connections() const { return open_connections_.load(); }
  // Answers whose client went away before their last byte was sent (a
  // stalled or trickling answer the client gave up on); the server's own
  // stop doesn't count.
  int answers_left_by_clients() const { return answers_left_.load(); }

  void stop();

 private:
  struct Tls;
  class Connection;

  void accept_loop();
  void serve(int fd);
  bool wait_or_stop(int fd, std::chrono::milliseconds pause);

  std::unique_ptr<Tls> tls_;
  std::filesystem::path ca_file_;

  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> open_connections_{0};
  std::atomic<int> answers_left_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, FixtureHandler> routes_;
  std::vector<FixtureRequest> requests_;
  std::vector<std::thread> connections_;
  std::set<std::thread::id> finished_;  // connections' threads about to end
  std::vector<int> connection_fds_;
};

}  // namespace wq::testing
