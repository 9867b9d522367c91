// Annotations: fetching and importing annotations files (from the file host
// or from disk with their chat), the checks that tell the page a VOD has
// some to offer (after an add or a refresh of its details, and for the whole
// library through the annotations filter at launch), what an import left
// beside the transcript, and the file host's streamer index and cards.

#include <thread>

#include "desktop/annotations/annotations_commands.h"
#include "desktop/annotations/annotations_work.h"
#include "desktop/annotations/library_check.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

void create_annotations_work(App& app) {
  auto core = app.state.get<CoreState>();
  auto work = std::make_shared<AnnotationsWork>();
  app.state.manage(work);
  if (!core) return;
  core->check_vod_annotations.with(
      [&](auto& hook) { hook = annotations_check_starter(core, work, app.events); });
}

// The library's check, once per launch when the window has shown, on a
// thread of its own; what it finds reaches the page through the `vod` events
// of the VODs it asked about.
void start_launch_check(App& app) {
  auto core = app.state.get<CoreState>();
  auto work = app.state.get<AnnotationsWork>();
  if (!core || !work) return;
  std::thread([core, work, events = &app.events] {
    (void)check_library_annotations(*core, *work, *events);
  }).detach();
}

}  // namespace

extern const Subsystem annotations_subsystem = {
    .name = "annotations",
    .create_state = create_annotations_work,
    .after_show = start_launch_check,
    .register_commands = register_annotations_commands,
};

}  // namespace wq
