/*
 * Opens TCP sockets by numeric address and moves bytes over them. listen_on_loopback and
 * connect_to_loopback share make_address, so both take IPv4 and IPv6; local_port tells which port
 * a listener got, which matters after binding port 0. SocketSource gives out its early bytes
 * before it asks the socket, and can bound its waits by a deadline. Receives and sends go again
 * when a signal interrupts them.
 */
#include "desktop/http/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace wq {

// The mask belongs to the calling thread, and threads it creates later inherit it. send_all has
// MSG_NOSIGNAL for the same purpose, but splice to a socket takes no such flag and raises SIGPIPE
// when the peer is gone; with the signal blocked, the call just fails with EPIPE.
void keep_pipe_signal_from_this_thread() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

Result<size_t> SocketSource::read(std::span<char> into) {
  if (!early_.empty()) {
    size_t given = std::min(into.size(), early_.size());
    std::memcpy(into.data(), early_.data(), given);
    early_.remove_prefix(given);
    return given;
  }
  for (;;) {
    if (deadline_) {
      // Worked out again on each pass, so an interrupted poll doesn't extend the deadline.
      // Rounding up makes 0.4 ms left a wait of 1 ms; rounded down it would be 0 and count as
      // timed out too early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail("receive timed out");
      pollfd wait{fd_, POLLIN, 0};
      int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return fail(system_error(errno).context("wait for the peer"));
      if (ready == 0) return fail("receive timed out");
    }
    ssize_t received = ::recv(fd_, into.data(), into.size(), 0);
    if (received >= 0) return static_cast<size_t>(received);
    if (errno == EINTR) continue;
    // A blocking socket whose SO_RCVTIMEO ran out reports it this way.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("receive timed out");
    return fail(system_error(errno).context("receive"));
  }
}

namespace {

// send may take only part of the bytes, so the span shrinks by what went. An error, an expired
// send timeout included, can come after some bytes have left, and their count isn't reported.
Result<void> send_all(int fd, std::span<const char> bytes, int flags) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno).context("send"));
    }
    if (sent == 0) return fail("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<size_t>(sent));
  }
  return {};
}

}  // namespace

Result<void> write_all(int fd, std::span<const char> bytes) {
  return send_all(fd, bytes, 0);
}

// MSG_MORE lets the kernel hold back a partly filled segment to join it with what comes next, so a
// write without the flag should follow soon.
Result<void> write_all_before_more(int fd, std::span<const char> bytes) {
  return send_all(fd, bytes, MSG_MORE);
}

namespace {

Result<void> set_timeout(int fd, int option, std::chrono::milliseconds timeout, const char* action) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  // 1,500 ms becomes 1 s and 500,000 µs. A timeout of 0 gives a zero timeval, which means waiting
  // without limit.
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0)
    return fail(system_error(errno).context(action));
  return {};
}

// Fills a socket address for a numeric loopback address and port.
bool make_address(const std::string& address, uint16_t port, sockaddr_storage& storage, socklen_t& length) {
  std::memset(&storage, 0, sizeof storage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  // inet_pton takes numeric forms only, so a name such as localhost ends in false and no lookup is
  // made.
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

}  // namespace

Result<void> set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  return set_timeout(fd, SO_RCVTIMEO, timeout, "set the receive timeout");
}

Result<void> set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  return set_timeout(fd, SO_SNDTIMEO, timeout, "set the send timeout");
}

Result<UniqueFd> listen_on_loopback(const std::string& address, uint16_t port, int* bind_errno) {
  // Stays 0 unless bind itself fails, so the caller can tell a taken port from other failures.
  if (bind_errno) *bind_errno = 0;
  sockaddr_storage storage;
  socklen_t length;
  if (!make_address(address, port, storage, length)) return fail("not a numeric address: " + address);
  UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(system_error(errno).context("create a socket for " + address));
  int reuse = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (storage.ss_family == AF_INET6) {
    // Has to be set before bind; it leaves the port's IPv4 side free for a listener of its own.
    int only_v6 = 1;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only_v6, sizeof only_v6);
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (bind_errno) *bind_errno = errno;
    return fail(system_error(errno).context("bind " + address + ":" + std::to_string(port)));
  }
  // Small writes go out at once instead of waiting for the acknowledgement
  // of the last: answers and socket frames are written whole, each with one
  // call, and a client that delays its acknowledgements (40 ms on Linux)
  // otherwise got every answer after the first of a burst that much later.
  // Set here, before the first connection, every accepted socket has it
  // without a call of its own.
  int at_once = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &at_once, sizeof at_once);
  if (::listen(fd.get(), SOMAXCONN) != 0) return fail(system_error(errno).context("listen on " + address));
  return fd;
}

Result<uint16_t> local_port(int fd) {
  // Large enough for either family; the family the kernel fills in decides which layout the port
  // is read from.
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return fail(system_error(errno).context("read the listener's port"));
  }
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

Result<UniqueFd> connect_to_loopback(const std::string& address, uint16_t port) {
  sockaddr_storage storage;
  socklen_t length;
  if (!make_address(address, port, storage, length)) return fail("not a numeric address: " + address);
  UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fail(system_error(errno).context("create a socket"));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    return fail(system_error(errno).context("connect to " + address + ":" + std::to_string(port)));
  }
  return fd;
}

}  // namespace wq
