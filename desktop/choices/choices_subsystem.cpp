// The page's kept choices: loaded before the library opens, so the page has
// them even when the library fails to open.

#include "core/store/paths.h"
#include "desktop/app_core/app.h"
#include "desktop/choices/kept_choices.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

void load_kept_choices(App& app) {
  app.state.manage(KeptChoices::load(choices_path(app.paths->app_data_dir)));
}

}  // namespace

extern const Subsystem choices_subsystem = {
    .name = "choices",
    .prepare = load_kept_choices,
    .register_commands = register_choice_commands,
};

}  // namespace wq
