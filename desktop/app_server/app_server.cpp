/*
 * Starts the loopback server of the front end: it finds a port for both address families, then
 * builds the handler state and the route once and shares them between the listeners. The policy
 * object is held by the server and its assets alike, which is how a source added through the
 * server reaches pages served later.
 */
#include "desktop/app_server/app_server.h"

#include <cerrno>

#include "desktop/app_server/serve_asset.h"

namespace wq {

Result<AppListeners> bind_app_listeners(int tries, BindV6 bind_v6) {
  if (!bind_v6) {
    bind_v6 = [](uint16_t port, int* bind_errno) { return listen_on_loopback("::1", port, bind_errno); };
  }
  for (int attempt = 0; attempt < tries; ++attempt) {
    auto v4 = listen_on_loopback("127.0.0.1", 0);
    if (!v4) return std::unexpected(std::move(v4.error()));
    auto port = local_port(v4->get());
    if (!port) return std::unexpected(std::move(port.error()));
    int bind_errno = 0;
    auto v6 = bind_v6(*port, &bind_errno);
    if (v6) return AppListeners{std::move(*v4), std::move(*v6), *port};
    // Only a port in use is worth another round; with any other errno, such as EAFNOSUPPORT, the
    // result is IPv4 alone.
    if (bind_errno != EADDRINUSE) return AppListeners{std::move(*v4), UniqueFd(), *port};
  }
  return fail("no free loopback port");
}

Result<std::unique_ptr<AppServer>> AppServer::start(AppServerConfig config) {
  auto listeners = bind_app_listeners();
  if (!listeners) return std::unexpected(std::move(listeners.error()));
  return start(std::move(config), std::move(*listeners));
}

Result<std::unique_ptr<AppServer>> AppServer::start(AppServerConfig config, AppListeners listeners) {
  std::unique_ptr<AppServer> server(new AppServer());
  server->port_ = listeners.port;
  server->policy_ = std::make_shared<SharedContentSecurityPolicy>(std::move(config.policy));

  // For port 5123 the first member is "localhost:5123". The route captures this state by shared
  // pointer, so it lives as long as the route does.
  auto state = std::make_shared<AppHandlerState>(AppHandlerState{
      "localhost:" + std::to_string(listeners.port),
      std::make_shared<AppAssets>(config.files, server->policy_),
  });
  auto route = std::make_shared<const RouteHandler>(
      [state](const HttpRequest& request) { return serve_asset(*state, request); });
  LoopbackServerOptions options{"app-server", config.connection_cap, config.read_timeout};
  // Heads are read by the accept thread under their deadline, so that
  // connections that never finish theirs hold no thread and no place, and
  // the page's requests, whose heads come whole at once, are answered.
  options.read_heads_first = true;
  options.waiting_heads = 256;

  for (UniqueFd* listener : {&listeners.v4, &listeners.v6}) {
    // Skipping an invalid ::1 descriptor leaves one entry in `listeners_`, which `serves_ipv6`
    // reports as no IPv6.
    if (!listener->valid()) continue;
    auto started = LoopbackServer::start(std::move(*listener), options, route);
    // One listener failing to start fails the whole start, and the half-built server is destroyed
    // on the way out.
    if (!started) return std::unexpected(std::move(started.error()));
    server->listeners_.push_back(std::move(*started));
  }
  return server;
}

}  // namespace wq
