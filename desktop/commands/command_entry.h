#pragma once
// The path of one call from the page once the channel has accepted it: the
// permission check of the calling window, then the shell's function or the
// command handler, and
// "Command {} not found" when no command has the name. Runs on the main
// thread, one call at a time.

#include <string_view>

#include "desktop/commands/registry.h"
#include "desktop/commands/shell_function.h"
#include "desktop/config/app_permissions.h"

namespace wq {

// `shell`, when given, takes the calls of the shell's own functions.
void enter_call(const CommandAcl& acl, CommandDispatcher& dispatcher, CommandCall call,
                std::string_view window = "main", const ShellFunctions* shell = nullptr);

std::string not_found_sentence(std::string_view command);

}  // namespace wq
