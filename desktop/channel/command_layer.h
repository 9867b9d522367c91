#pragma once
// The command layer as start-up assembles it: every command registered, the
// page's permissions resolved for the app server's origin, and the page's
// command channel listening. Calls reach the main thread through
// post_to_main, where the permission check and the command handler run.
//
// Start-up then gives the page the channel: adds `channel->origin()` to the
// page's connect-src, and injects `channel_page_script(app_origin, origin, secret)` into
// the main window (or, without a window, writes the channel file).

#include <memory>
#include <string>

#include "desktop/channel/command_channel.h"
#include "desktop/commands/registry.h"
#include "desktop/commands/shell_function.h"
#include "desktop/config/app_permissions.h"

namespace wq {

// The answer to a call that comes once the program has begun to close.
std::string closing_sentence();

struct CommandLayer {
  CommandRegistry registry;
  std::unique_ptr<CommandDispatcher> dispatcher;
  CommandAcl acl;
  // The shell's own functions the page calls; start-up adds them (on the
  // main thread, before the window opens).
  ShellFunctions shell_functions;
  std::unique_ptr<CommandChannel> channel;
};

// `env` and `events` must outlive the layer (the program's App does).
// `register_commands` registers every command of the program.
Result<std::unique_ptr<CommandLayer>> start_command_layer(const CommandEnv& env, EventHub& events,
                                                          const std::string& app_origin,
                                                          void (*register_commands)(CommandRegistry&));

}  // namespace wq
