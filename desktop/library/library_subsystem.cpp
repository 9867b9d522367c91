// The library's own subsystem: the library problem page's commands, and the
// leftover files of earlier runs taken up again at every start.

#include "core/library_files/leftovers.h"
#include "desktop/app_core/app.h"
#include "desktop/library/library_problem_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

// Files an earlier run could not delete are tried again at every start.
Result<void> take_up_leftovers(App& app) {
  load_leftovers(app.paths->root);
  return {};
}

}  // namespace

extern const Subsystem library_subsystem = {
    .name = "library",
    .start_jobs = take_up_leftovers,
    .register_commands = register_library_problem_commands,
};

}  // namespace wq
