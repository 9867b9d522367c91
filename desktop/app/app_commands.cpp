/*
 * Registers two commands that work without the library: one reads an address from the environment
 * at each call, the other ends the shell's loop, or the whole process when no loop hook is set.
 */
#include "desktop/app/app_commands.h"

#include <cstdlib>

#include "core/net/env_base_url.h"
#include "desktop/commands/registry.h"

namespace wq {

void register_app_commands(CommandRegistry& registry) {
  registry.add("avatar_base", [](CommandContext&) -> Result<Answer> {
    auto base = env_base_url("WRENQUILL_AVATAR_URL");
    return Answer::of(base ? nlohmann::json(*base) : nlohmann::json(nullptr));
  });
  registry.add("quit_app", [](CommandContext& context) -> Result<Answer> {
    const ShellHooks* shell = context.env().shell;
    // The shell and each of its hooks may be absent, so each is tested on its own.
    if (shell && shell->exit_trace) shell->exit_trace("quit asked for by key");
    if (shell && shell->exit_loop)
      shell->exit_loop(0);
    else
      std::exit(0);  // no loop to end: the shell's own clean-up runs through exit()
    return Answer::null();
  });
}

}  // namespace wq
