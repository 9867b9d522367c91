#pragma once
// The media server: recorded media and footage for the web view, on
// 127.0.0.1 with a port the system chooses, behind two random path tokens made
// anew at every start (so an address of an earlier run leads nowhere). Its
// thread is "media", with at most 32 live connections.
//
// What is served under the two prefixes is the video-fetching subsystem's
// route; until it plugs in, every request that passes the checks is a 404.

#include <memory>
#include <string>

#include "core/base/error.h"
#include "desktop/http/http_request.h"
#include "desktop/http/http_response.h"
#include "desktop/http/loopback_server.h"

namespace wq {

struct App;

// What the route works with; read-only once built.
struct MediaHandlerState {
  std::string host;            // "127.0.0.1:{port}"
  std::string media_prefix;    // "/{media_token}/"
  std::string footage_prefix;  // "/{footage_token}/footage/"
  App* app = nullptr;
};

// The route: the loopback checks (405 for a method, 403 for the Host), then
// the two prefixes; anything else is an empty 404.
HttpResponse media_route(const MediaHandlerState& state, const HttpRequest& request);

class MediaServer {
 public:
  // Binds the listener, makes the tokens and starts the "media" thread.
  // Errors carry "start the media server" (bind) or "media server address".
  static Result<std::unique_ptr<MediaServer>> start(App* app);

  const std::string& base_url() const { return base_url_; }
  const std::string& media_token() const { return media_token_; }
  const std::string& footage_token() const { return footage_token_; }

 private:
  std::string base_url_, media_token_, footage_token_;
  std::unique_ptr<LoopbackServer> server_;
};

}  // namespace wq
