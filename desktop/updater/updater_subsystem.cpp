// The updater: this copy's version, its program file and the key its
// updates must be signed with, and the update banner's commands.

#include <filesystem>
#include <memory>

#include "desktop/app_core/app.h"
#include "desktop/subsystems/subsystem.h"
#include "desktop/updater/updater_commands.h"
#include "desktop/updater/updater_state.h"

namespace wq {

namespace {

void prepare_updater(App& app) {
  auto state = std::make_shared<UpdaterState>();
  state->current_version = app.context.config.version;
  state->target.public_key = app.context.config.updater.pubkey;
  std::error_code error;
  state->target.program = std::filesystem::read_symlink("/proc/self/exe", error);
  app.state.manage(state);
}

}  // namespace

extern const Subsystem updater_subsystem = {
    .name = "updater",
    .prepare = prepare_updater,
    .register_commands = [](CommandRegistry& registry) { register_updater_commands(registry); },
};

}  // namespace wq
