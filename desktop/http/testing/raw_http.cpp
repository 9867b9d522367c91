/*
 * Plays the client's side of an HTTP exchange by hand: writes the request's bytes as given,
 * gathers the answer until reading ends, and splits that text into status, headers and body.
 * Beside that it finds the server's own socket within this process by matching addresses, so that
 * an option the client can't see from its end can be read. A server that keeps its connection open
 * holds the reader until the receive timeout.
 */
#include "desktop/http/testing/raw_http.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace wq::testing {

std::string read_until_closed(int fd) {
  (void)set_receive_timeout(fd, std::chrono::seconds(10));
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 is an orderly close and -1 an error or a timeout; both end the answer, so the caller can't
    // tell a complete one from one cut short.
    if (received <= 0) break;
    bytes.append(buffer, static_cast<size_t>(received));
  }
  return bytes;
}

std::string raw_exchange(const std::string& address, uint16_t port, std::string_view request) {
  auto socket = connect_to_loopback(address, port);
  if (!socket) return {};
  (void)write_all(socket->get(), request);
  return read_until_closed(socket->get());
}

namespace {

// The lengths must match before the bytes are compared, so storage beyond the address never
// counts.
bool same_address(const sockaddr_storage& a, socklen_t a_length, const sockaddr_storage& b,
                  socklen_t b_length) {
  return a_length == b_length && std::memcmp(&a, &b, a_length) == 0;
}

}  // namespace

// The server's end is the descriptor whose peer address equals the client's local address.
// Descriptors that aren't connected sockets fail `getpeername` and are passed over.
std::optional<int> server_end_of(int client_fd) {
  sockaddr_storage client{};
  socklen_t client_length = sizeof client;
  if (::getsockname(client_fd, reinterpret_cast<sockaddr*>(&client), &client_length) != 0)
    return std::nullopt;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    if (fd == client_fd) continue;
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) continue;
    if (same_address(peer, peer_length, client, client_length)) return fd;
  }
  return std::nullopt;
}

// Polls every millisecond, since the server's descriptor exists only after it accepts.
std::optional<bool> server_end_sends_at_once(int client_fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    if (auto server_end = server_end_of(client_fd)) {
      int on = 0;
      socklen_t on_length = sizeof on;
      if (::getsockopt(*server_end, IPPROTO_TCP, TCP_NODELAY, &on, &on_length) == 0) return on != 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the server hasn't accepted yet
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

RawAnswer parse_raw_answer(std::string_view bytes) {
  RawAnswer answer;
  size_t head_end = bytes.find("\r\n\r\n");
  std::string_view head = bytes.substr(0, head_end);
  if (head_end != std::string_view::npos) answer.body = bytes.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  answer.status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code takes positions 9 to 11, so a shorter line leaves the status 0.
  if (answer.status_line.size() >= 12) answer.status = std::stoi(answer.status_line.substr(9, 3));
  // Each turn drops the line just handled with its "\r\n". The last header has no "\r\n" after it
  // in `head`, so it is read before the loop ends.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    size_t colon = line.find(": ");
    if (colon != std::string_view::npos) {
      answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
  }
  return answer;
}

std::string request_for(std::string_view method, std::string_view target, uint16_t port,
                        std::string_view extra_headers) {
  std::string request(method);
  request += " ";
  request += target;
  request += " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n";
  request += extra_headers;
  // This empty line ends the head, so each extra header must bring its own "\r\n".
  request += "\r\n";
  return request;
}

}  // namespace wq::testing
