#pragma once
// The app server's one route: every request that passes the check gets an
// embedded front-end file.

#include <memory>
#include <string>

#include "desktop/app_server/app_assets.h"
#include "desktop/http/http_request.h"
#include "desktop/http/http_response.h"

namespace wq {

// Built once at start and shared read-only by every app-server thread.
struct AppHandlerState {
  // "localhost:{port}": the only Host value served.
  std::string expected_host;
  std::shared_ptr<const AppAssets> assets;
};

// Refusals (wrong method or Host) answer an empty 403, a miss an empty 404;
// otherwise 200 with Content-Type, Cache-Control "no-cache",
// X-Content-Type-Options "nosniff" and, for an HTML page,
// Content-Security-Policy, in that order.
HttpResponse serve_asset(const AppHandlerState& state, const HttpRequest& request);

}  // namespace wq
