#include "desktop/http/testing/raw_http.h"

#include <sys/socket.h>

#include <chrono>

namespace wq::testing {

std::string read_until_closed(int fd) {
  (void)set_receive_timeout(fd, std::chrono::seconds(10));
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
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

RawAnswer parse_raw_answer(std::string_view bytes) {
  RawAnswer answer;
  size_t head_end = bytes.find("\r\n\r\n");
  std::string_view head = bytes.substr(0, head_end);
  if (head_end != std::string_view::npos) answer.body = bytes.substr(head_end + 4);
  size_t line_end = head.find("\r\n");
  answer.status_line = head.substr(0, line_end);
  if (answer.status_line.size() >= 12) answer.status = std::stoi(answer.status_line.substr(9, 3));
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
  request += "\r\n";
  return request;
}

}  // namespace wq::testing
