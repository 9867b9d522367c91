// The settings file's commands.

#include "desktop/settings/settings_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem settings_subsystem = {
    .name = "settings",
    .register_commands = [](CommandRegistry& registry) { register_settings_commands(registry); },
};

}  // namespace wq
