#include "desktop/media_server/media_server.h"

#include "desktop/channel/channel_secret.h"
#include "desktop/http/request_check.h"
#include "desktop/http/socket.h"
#include "desktop/media_server/random_token.h"

namespace wq {

std::optional<std::string_view> after_prefix(std::string_view target, std::string_view prefix) {
  if (!same_secret(prefix, target.substr(0, prefix.size()))) return std::nullopt;
  return target.substr(prefix.size());
}

HttpResponse media_route(const MediaHandlerState& state, const HttpRequest& request) {
  if (auto refused = check_app_request(request, state.host)) return HttpResponse::empty(*refused);
  std::string_view path(request.target);
  if (!after_prefix(path, state.footage_prefix) && !after_prefix(path, state.media_prefix))
    return HttpResponse::empty(404);
  for (MediaRoute route : state.routes)
    if (auto answer = route(state, request)) return std::move(*answer);
  return HttpResponse::empty(404);
}

Result<std::unique_ptr<MediaServer>> MediaServer::start(App* app, std::vector<MediaRoute> routes) {
  auto listener = listen_on_loopback("127.0.0.1", 0);
  if (!listener) return fail(std::move(listener.error()).context("start the media server"));
  auto port = local_port(listener->get());
  if (!port) return fail(std::move(port.error()).context("media server address"));
  auto media_token = random_token();
  if (!media_token) return fail(media_token.error());
  auto footage_token = random_token();
  if (!footage_token) return fail(footage_token.error());

  auto server = std::unique_ptr<MediaServer>(new MediaServer());
  server->base_url_ = "http://127.0.0.1:" + std::to_string(*port);
  server->media_token_ = *media_token;
  server->footage_token_ = *footage_token;
  auto state = std::make_shared<MediaHandlerState>(
      MediaHandlerState{"127.0.0.1:" + std::to_string(*port), "/" + *media_token + "/",
                        "/" + *footage_token + "/footage/", app, std::move(routes)});
  auto route = std::make_shared<const RouteHandler>(
      [state](const HttpRequest& request) { return media_route(*state, request); });
  LoopbackServerOptions options;
  options.name = "media";
  // Heads are read by the accept loops under a short deadline, so that
  // connections that never finish theirs hold no thread and no place; a
  // request under a path token plays in the page's own places, which no
  // other process can reach, and any other is answered at once.
  options.read_heads_first = true;
  // A range of a file costs less to send than waking a thread for it: the
  // loop that took the connection answers, and bodies the sockets can't take
  // at once go on from one sending thread.
  options.answers_from_loop = true;
  // Two such loops: on a busy machine (a transcription running beside the
  // player) a range then waits for the first of two threads to get a
  // processor, not for one.
  options.answer_loops = 2;
  options.read_timeout = std::chrono::seconds(2);
  options.waiting_heads = 256;
  options.cap = 16;
  options.proved_cap = 32;
  options.page_request = [state](const HttpRequest& request) {
    const std::string_view target(request.target);
    return after_prefix(target, state->footage_prefix) || after_prefix(target, state->media_prefix);
  };
  auto started = LoopbackServer::start(std::move(*listener), std::move(options), route);
  if (!started) return fail(started.error());
  server->server_ = std::move(*started);
  return server;
}

}  // namespace wq
