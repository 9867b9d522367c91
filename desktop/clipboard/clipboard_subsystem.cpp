// Clipboard and history: copying into the app clipboard and pasting from it,
// undo and redo. At exit the clips cut under the last copy that were never
// pasted back go for good.

#include "desktop/app_core/app.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clipboard/clipboard_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem clipboard_subsystem = {
    .name = "clipboard",
    .register_commands =
        [](CommandRegistry& registry) {
          register_clipboard_commands(registry);
          register_history_commands(registry);
        },
    .exit_with_library =
        [](App& app, LibraryDb& library) {
          auto core = app.state.get<CoreState>();
          if (!core) return;
          auto old = core->clipboard.with([](std::optional<CopiedContent>& content) {
            auto was = std::move(content);
            content.reset();
            return was;
          });
          if (old) drop_cut_clips(*core, app.events, library, *old);
        },
};

}  // namespace wq
