// Edits: the commands that make, change, render and remove edits, and the
// render of edits (and of bar clips that are more than one plain piece),
// which the clips job runs on its thread through the core state's hook.

#include <memory>

#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/edits/edit_commands.h"
#include "desktop/edits/edit_render.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem edits_subsystem = {
    .name = "edits",
    .create_state =
        [](App& app) {
          auto core = app.state.get<CoreState>();
          if (!core) return;
          std::shared_ptr<FootageSlot> slot = app.state.get<FootageSlot>();
          if (!slot) slot = std::make_shared<FootageSlot>();
          core->jobs.render_edit.with([&](auto& hook) {
            hook = [core = core.get(), events = &app.events, slot](int64_t id,
                                                                   const std::atomic<bool>& stop) {
              return render_edit(*core, *events, *slot, id, stop);
            };
          });
        },
    .register_commands =
        [](CommandRegistry& registry) {
          register_edit_lifecycle_commands(registry);
          register_piece_commands(registry);
          register_edit_render_commands(registry);
          register_edit_reading_commands(registry);
        },
};

}  // namespace wq
