#pragma once
// Thin RAII and error-value wrappers over the POSIX socket calls the
// loopback servers use.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "core/base/error.h"
#include "desktop/http/request_head.h"

namespace wq {

// Owns a file descriptor and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The error of the last failed system call, with `action` as its context.
Error system_error(std::string action);

// Reads from a connected socket; a receive timeout is an error.
class SocketSource : public ByteSource {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  Result<size_t> read(std::span<char> into) override;

 private:
  int fd_;
};

// Sends every byte, retrying interrupted sends; never raises SIGPIPE.
Result<void> write_all(int fd, std::span<const char> bytes);

Result<void> set_receive_timeout(int fd, std::chrono::milliseconds timeout);
Result<void> set_send_timeout(int fd, std::chrono::milliseconds timeout);

// A listening TCP socket bound to a loopback address ("127.0.0.1" or "::1").
// Port 0 lets the system choose. Fails with the system's error; an address
// in use fails with `errno` EADDRINUSE kept in `*bind_errno` when given.
Result<UniqueFd> listen_on_loopback(const std::string& address, uint16_t port, int* bind_errno = nullptr);

// The local port a bound socket got.
Result<uint16_t> local_port(int fd);

// A client connection to a loopback address, for tests and tools.
Result<UniqueFd> connect_to_loopback(const std::string& address, uint16_t port);

}  // namespace wq
