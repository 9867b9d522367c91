// The shell and the command layer's own subsystem: the page's commands that
// belong to no feature (the avatar address, quitting).

#include "desktop/app/app_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem app_subsystem = {
    .name = "app",
    .register_commands = register_app_commands,
};

}  // namespace wq
