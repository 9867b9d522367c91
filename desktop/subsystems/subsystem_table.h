#pragma once
// The one table of the program's subsystems, in start order. Start-up, the
// command registry, the media server and the exit sequence walk it; see
// subsystem.h for the hooks and the order in which they are walked.

#include <span>

#include "desktop/subsystems/subsystem.h"

namespace wq {

class CommandRegistry;

// Every subsystem, in start order.
std::span<const Subsystem* const> subsystems();

// Registers the commands of every subsystem.
void register_all_commands(CommandRegistry& registry);

}  // namespace wq
