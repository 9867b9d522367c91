/*
 * Answers a request by checking it first, then looking up its path among the assets and moving the
 * found type, policy and bytes into the response.
 */
#include "desktop/app_server/serve_asset.h"

#include "desktop/http/request_check.h"

namespace wq {

HttpResponse serve_asset(const AppHandlerState& state, const HttpRequest& request) {
  if (check_app_request(request, state.expected_host)) return HttpResponse::empty(403);

  std::string_view path = request.target;
  // "/a.js?v=1" becomes "/a.js"; with neither mark present, find_first_of gives npos and substr
  // keeps the whole target.
  path = path.substr(0, path.find_first_of("?#"));
  auto asset = state.assets->resolve(path);
  if (!asset) return HttpResponse::empty(404);

  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", std::move(asset->mime_type)},
      {"Cache-Control", "no-cache"},
      {"X-Content-Type-Options", "nosniff"},
  };
  if (asset->content_security_policy) {
    headers.emplace_back("Content-Security-Policy", std::move(*asset->content_security_policy));
  }
  return HttpResponse::with_bytes(200, std::move(headers), std::move(asset->bytes));
}

}  // namespace wq
