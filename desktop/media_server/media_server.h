#pragma once
// The media server: recorded media and footage for the web view, on
// 127.0.0.1 with a port the system chooses, behind two random path tokens made
// anew at every start (so an address of an earlier run leads nowhere). Its
// threads are "media" (two loops that take connections and answer them, and
// one that sends what their sockets couldn't take at once), with at most 32
// live connections of the page's and 16 of others.
//
// What is served under the two prefixes comes from the subsystems' media
// routes (start-up hands them over from the subsystem table); a request no
// route answers is a 404.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "desktop/http/http_request.h"
#include "desktop/http/http_response.h"
#include "desktop/http/loopback_server.h"

namespace wq {

struct App;
struct MediaHandlerState;

// One subsystem's part of the media server: the answer for a request under
// the two prefixes when the path is its own, otherwise none.
using MediaRoute = std::optional<HttpResponse> (*)(const MediaHandlerState& server,
                                                   const HttpRequest& request);

// What the route works with; read-only once built.
struct MediaHandlerState {
  std::string host;            // "127.0.0.1:{port}"
  std::string media_prefix;    // "/{media_token}/"
  std::string footage_prefix;  // "/{footage_token}/footage/"
  App* app = nullptr;
  std::vector<MediaRoute> routes;  // asked in this order
};

// The rest of `target` after `prefix`, or none when the target does not begin
// with it. The prefixes carry the run's secret tokens, so they are compared
// in time independent of where a guess differs.
std::optional<std::string_view> after_prefix(std::string_view target, std::string_view prefix);

// The route: the loopback checks (405 for a method, 403 for the Host), then
// the two prefixes, where the first media route that answers does; anything
// else is an empty 404.
HttpResponse media_route(const MediaHandlerState& state, const HttpRequest& request);

class MediaServer {
 public:
  // Binds the listener, makes the tokens and starts the "media" threads.
  // Errors carry "start the media server" (bind) or "media server address".
  static Result<std::unique_ptr<MediaServer>> start(App* app, std::vector<MediaRoute> routes);

  const std::string& base_url() const { return base_url_; }
  const std::string& media_token() const { return media_token_; }
  const std::string& footage_token() const { return footage_token_; }

 private:
  std::string base_url_, media_token_, footage_token_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace wq
