#include "desktop/choices/kept_choices.h"
#include "desktop/commands/app_commands.h"
#include "desktop/commands/library_problem_commands.h"
#include "desktop/commands/registry.h"
#include "desktop/setup/settings_commands.h"

namespace wq {

// One line per subsystem; each registers only commands whose bodies exist.
void register_all_commands(CommandRegistry& registry) {
  register_app_commands(registry);
  register_choice_commands(registry);
  register_library_problem_commands(registry);
  register_settings_commands(registry);
}

}  // namespace wq
