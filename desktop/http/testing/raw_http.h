#pragma once
// A bare HTTP client for tests of the loopback servers: sends bytes exactly
// as given and reads the whole answer until the server closes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/http/socket.h"

namespace wq::testing {

// Connects, sends `request`, and reads until the connection ends (at most
// 10 s per read). A reset after some bytes returns what arrived.
std::string raw_exchange(const std::string& address, uint16_t port, std::string_view request);

// Reads from a connected socket until it ends.
std::string read_until_closed(int fd);

struct RawAnswer {
  int status = 0;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Splits an answer into status line, headers in order, and body.
RawAnswer parse_raw_answer(std::string_view bytes);

// For a server in this process: the descriptor of its end of the
// connection the client socket `client_fd` opened, when it has accepted it.
std::optional<int> server_end_of(int client_fd);

// For a server in this process: whether its end of the connection the
// client socket `client_fd` opened sends small writes at once rather than
// holding them for the client's acknowledgement (TCP_NODELAY). Waits up to
// 10 s for the server to accept; nothing when it never did.
std::optional<bool> server_end_sends_at_once(int client_fd);

// "GET {target} HTTP/1.1\r\nHost: localhost:{port}\r\n{extra}\r\n"
std::string request_for(std::string_view method, std::string_view target, uint16_t port,
                        std::string_view extra_headers = "");

}  // namespace wq::testing
