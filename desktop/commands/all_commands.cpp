#include "desktop/choices/kept_choices.h"
#include "desktop/app/app_commands.h"
#include "desktop/library/library_problem_commands.h"
#include "desktop/commands/registry.h"
#include "desktop/settings/settings_commands.h"

namespace wq {

// One line per subsystem; each registers only commands whose bodies exist.
void register_all_commands(CommandRegistry& registry) {
  register_app_commands(registry);
  register_choice_commands(registry);
  register_library_problem_commands(registry);
  register_settings_commands(registry);
}

}  // namespace wq
