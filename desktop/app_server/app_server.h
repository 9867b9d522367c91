#pragma once
// The app server: serves the embedded front end to the main window at
// "http://localhost:{port}" from listeners on 127.0.0.1 and, where it can,
// ::1 on the same port, each with its own accept thread "app-server" and a
// cap of 64 live connections.
//
//   auto server = AppServer::start({});
//   server.value()->add_connect_source("http://127.0.0.1:5123");
//   open(server.value()->origin());

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "desktop/app_server/content_security_policy.h"
#include "desktop/app_server/embedded_files.h"
#include "desktop/http/loopback_server.h"
#include "desktop/http/socket.h"

namespace wq {

struct AppServerConfig {
  // The files to serve, sorted by path; the program's own front end by default.
  std::span<const EmbeddedFile> files = embedded_front_end();
  ContentSecurityPolicy policy = application_content_security_policy();
  int64_t connection_cap = 64;
  std::chrono::milliseconds read_timeout{2'000};
};

struct AppListeners {
  UniqueFd v4;
  // Not valid when ::1 could not be bound for a reason other than its port
  // being in use (no IPv6 here).
  UniqueFd v6;
  uint16_t port = 0;
};

// Binds 127.0.0.1 on a port the system chooses, then ::1 on the same port;
// when ::1 has that port in use, starts again with a new port, at most
// `tries` times ("no free loopback port"). `bind_v6` is the ::1 bind, for
// tests to stand in for it; it reports the bind's errno in its second
// argument.
using BindV6 = std::function<Result<UniqueFd>(uint16_t port, int* bind_errno)>;
Result<AppListeners> bind_app_listeners(int tries = 20, BindV6 bind_v6 = {});

class AppServer {
 public:
  // Binds the listeners and starts their threads.
  static Result<std::unique_ptr<AppServer>> start(AppServerConfig config);
  // Serves on listeners bound already.
  static Result<std::unique_ptr<AppServer>> start(AppServerConfig config, AppListeners listeners);

  uint16_t port() const { return port_; }
  // "http://localhost:{port}", the address the main window loads.
  std::string origin() const { return "http://localhost:" + std::to_string(port_); }
  bool serves_ipv6() const { return listeners_.size() > 1; }

  // Adds an origin (such as the page's command channel,
  // "http://127.0.0.1:{port}") to connect-src of every page served from now on.
  void add_connect_source(std::string origin) { policy_->add_source("connect-src", std::move(origin)); }
  SharedContentSecurityPolicy& policy() { return *policy_; }

 private:
  AppServer() = default;
  uint16_t port_ = 0;
  std::shared_ptr<SharedContentSecurityPolicy> policy_;
  std::vector<std::unique_ptr<LoopbackServer>> listeners_;
};

}  // namespace wq
