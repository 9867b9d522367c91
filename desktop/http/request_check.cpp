/*
 * Refuses a wrong method before it reads any header, then passes the request at the first exactly
 * matching Host header.
 */
#include "desktop/http/request_check.h"

namespace wq {

std::optional<uint16_t> check_app_request(const HttpRequest& request, std::string_view expected_host) {
  if (request.method != "GET" && request.method != "HEAD") return 405;
  for (const auto& [name, value] : request.headers) {
    if (equals_ignoring_ascii_case(name, "host") && value == expected_host) return std::nullopt;
  }
  return 403;
}

}  // namespace wq
