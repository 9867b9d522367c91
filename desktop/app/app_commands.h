#pragma once
// The command handler's own two commands: `avatar_base` and `quit_app`.

#include <optional>
#include <string>

namespace wq {

class CommandRegistry;

// An environment variable read as a base address: trimmed of white space at
// both ends and of every trailing "/"; nothing when unset or empty after that.
std::optional<std::string> env_base_url(const char* name);

void register_app_commands(CommandRegistry& registry);

}  // namespace wq
