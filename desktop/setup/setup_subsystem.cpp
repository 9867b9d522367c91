// Setup: the tools and the speech model the program needs, the setup page's
// commands, and the start-up tidy of the models folder.

#include <memory>

#include "core/setup/model_catalogue.h"
#include "desktop/app_core/app.h"
#include "desktop/setup/setup_commands.h"
#include "desktop/setup/setup_state.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

void prepare_setup(App& app) {
  auto state = std::make_shared<SetupState>();
  state->root = app.paths->root;
  state->app_data_dir = app.paths->app_data_dir;
  app.state.manage(state);
  // Models of older versions are dropped once the current one is complete.
  tidy_speech_models_at(app.paths->root);
}

}  // namespace

extern const Subsystem setup_subsystem = {
    .name = "setup",
    .prepare = prepare_setup,
    .register_commands = [](CommandRegistry& registry) { register_setup_commands(registry); },
};

}  // namespace wq
