#pragma once
// The check every loopback route applies before serving.

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/http/http_request.h"

namespace wq {

// Nothing when the request may be served; otherwise the status to refuse it
// with: 405 when the method is not exactly "GET" or "HEAD", else 403 when no
// "Host" header (name in any case) carries exactly `expected_host`.
std::optional<uint16_t> check_app_request(const HttpRequest& request, std::string_view expected_host);

}  // namespace wq
