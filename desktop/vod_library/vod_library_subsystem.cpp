// The VOD library: adding VODs by link and from files, listing them, their
// order in the library, their pictures, their storyboards, their media and
// their transcript lines and captions.

#include <cstdio>

#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/subsystems/subsystem.h"
#include "desktop/vod_library/handed_files.h"
#include "desktop/vod_library/storyboard_job.h"
#include "desktop/vod_library/thumbnail_jobs.h"
#include "desktop/vod_library/vod_library_commands.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {

namespace {

void create_vod_library_state(App& app) {
  app.state.manage(std::make_shared<VodLibraryState>());
}

// Both begin with a pass over every VOD of the library; boards and pictures
// asked for before the window shows wait in their queues until then.
void start_vod_library_jobs(App& app) {
  auto core = app.state.get<CoreState>();
  if (!core) return;
  start_thumbnail_pass(core, app.events);
  if (auto started = start_storyboard_job(core, app.events); !started)
    std::fprintf(stderr, "The storyboards job couldn't start: %s\n", started.error().text().c_str());
}

// The files are taken in off the main thread; without a library there is
// nowhere to keep them.
void take_handed_files(App& app, const std::vector<std::string>& files) {
  auto core = app.state.get<CoreState>();
  auto own = app.state.get<VodLibraryState>();
  if (!core || !own || files.empty()) return;
  own->background.start(
      [core, own, events = &app.events, files] { take_in_handed_files(core, *own, *events, files); });
}

}  // namespace

extern const Subsystem vod_library_subsystem = {
    .name = "vod_library",
    .prepare = create_vod_library_state,
    .after_show = start_vod_library_jobs,
    .take_files = take_handed_files,
    .register_commands = register_vod_library_commands,
};

}  // namespace wq
