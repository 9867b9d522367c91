#pragma once
// Thin RAII and error-value wrappers over the POSIX socket calls the
// loopback servers use.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "core/base/unique_fd.h"
#include "desktop/http/request_head.h"

namespace wq {

// Reads from a connected socket; a receive timeout is an error. With a
// deadline, every read shares it: a peer that trickles a byte at a time still
// runs out of time once the deadline has passed.
class SocketSource : public ByteSource {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  SocketSource(int fd, std::chrono::steady_clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  // Gives out `early` (bytes already read from the socket) before reading.
  SocketSource(int fd, std::chrono::steady_clock::time_point deadline, std::string_view early)
      : fd_(fd), deadline_(deadline), early_(early) {}
  Result<size_t> read(std::span<char> into) override;

 private:
  int fd_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::string_view early_;
};

// Keeps SIGPIPE from this thread: a write to a socket its peer reset fails
// with EPIPE instead of ending the process. `sendfile` has no flag for it,
// and a browser resets a video's connection whenever it seeks or leaves.
// Blocked, the signal stays pending on the thread, which nothing reads.
void keep_pipe_signal_from_this_thread();

// Sends every byte, retrying interrupted sends; never raises SIGPIPE.
Result<void> write_all(int fd, std::span<const char> bytes);
// The same for bytes that the next write continues (an answer's head before
// its file): they wait to leave with that write's first bytes instead of
// going out, and waking the peer, as a packet of their own.
Result<void> write_all_before_more(int fd, std::span<const char> bytes);

Result<void> set_receive_timeout(int fd, std::chrono::milliseconds timeout);
Result<void> set_send_timeout(int fd, std::chrono::milliseconds timeout);

// A listening TCP socket bound to a loopback address ("127.0.0.1" or "::1"),
// whose connections send small writes at once (TCP_NODELAY). Port 0 lets
// the system choose. Fails with the system's error; an address
// in use fails with `errno` EADDRINUSE kept in `*bind_errno` when given.
Result<UniqueFd> listen_on_loopback(const std::string& address, uint16_t port, int* bind_errno = nullptr);

// The local port a bound socket got.
Result<uint16_t> local_port(int fd);

// A client connection to a loopback address, for tests and tools.
Result<UniqueFd> connect_to_loopback(const std::string& address, uint16_t port);

}  // namespace wq
