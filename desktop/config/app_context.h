#pragma once
// The application context the shell starts with: the configuration, the
// page's content security policy and the default window icon. Built once, on
// a thread of its own with an 8 MiB stack, then read-only.

#include <optional>
#include <string>

#include "desktop/app_server/content_security_policy.h"
#include "desktop/config/app_config.h"
#include "desktop/config/window_icon.h"

namespace wq {

struct AppContext {
  AppConfig config;
  ContentSecurityPolicy policy;
  std::optional<WindowIcon> default_icon;
};

AppContext build_app_context();

// Builds the context on a thread named "context" with an 8 MiB stack and
// waits for it. A thread that cannot be made ends the program with "unable
// to create thread with 8MiB stack".
AppContext build_app_context_on_thread();

// Adds the origin of an http or https address to the end of "img-src" when
// the policy has that directive; an absent or unusable address, or a policy
// without "img-src", changes nothing.
void add_avatar_origin(ContentSecurityPolicy& policy, const std::optional<std::string>& avatar_url);

}  // namespace wq
