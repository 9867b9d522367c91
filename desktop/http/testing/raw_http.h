#pragma once
// A bare HTTP client for tests of the loopback servers: sends bytes exactly
// as given and reads the whole answer until the server closes.

#include <cstdint>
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

// "GET {target} HTTP/1.1\r\nHost: localhost:{port}\r\n{extra}\r\n"
std::string request_for(std::string_view method, std::string_view target, uint16_t port,
                        std::string_view extra_headers = "");

}  // namespace wq::testing
