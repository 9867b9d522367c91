// Clips and export: the clip commands, the "clips" job that cuts bar clips,
// the "clip pictures" job, and the clip work at start (what an earlier run
// left behind, the renders still to make).

#include "core/footage/footage_download.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/clips/clip_commands.h"
#include "desktop/clips/clip_work_start.h"
#include "desktop/clips/clips_state.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem clips_subsystem = {
    .name = "clips",
    .create_state = [](App& app) { app.state.emplace<ClipsState>(); },
    .start_jobs = [](App& app) -> Result<void> {
      auto core = app.state.get<CoreState>();
      auto clips = app.state.get<ClipsState>();
      if (!core || !clips) return fail("the clips job needs the library");
      return start_clip_work(core, clips, app.events, app.state.get<FootageSlot>());
    },
    .register_commands =
        [](CommandRegistry& registry) {
          register_clip_adding_commands(registry);
          register_clip_listing_commands(registry);
          register_clip_changing_commands(registry);
          register_clip_handout_commands(registry);
          register_view_commands(registry);
          register_mark_commands(registry);
        },
};

}  // namespace wq
