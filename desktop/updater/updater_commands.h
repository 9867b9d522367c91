#pragma once
// The update banner's commands: `check_update` reads the feed from the
// product's file host (through the endpoints record) and answers a newer,
// installable-or-not update or null; `install_update` downloads the checked
// update, verifies its signature, replaces the program and sends
// `update-progress` while it downloads. The page restarts the program after.

#include <functional>
#include <memory>

#include "core/base/error.h"
#include "core/net/http_agent.h"
#include "desktop/commands/registry.h"
#include "desktop/updater/updater_state.h"

namespace wq {

struct UpdaterPlace {
  std::function<Result<std::shared_ptr<UpdaterState>>(CommandContext&)> state;
  std::function<HttpAgent&()> agent;
};

void register_updater_commands(CommandRegistry& registry, UpdaterPlace place);
// The program's own: the managed UpdaterState and the shared HTTP agent.
void register_updater_commands(CommandRegistry& registry);

}  // namespace wq
