// Chat and timeline layers: the page's reads of stored chat and the timeline
// layers file.

#include "core/store/paths.h"
#include "desktop/app_core/app.h"
#include "desktop/chat/chat_commands.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

void create_timeline_file(App& app) {
  auto file = std::make_shared<TimelineFile>();
  file->path = layers_path(app.paths->app_data_dir);
  app.state.manage(std::move(file));
}

}  // namespace

extern const Subsystem chat_subsystem = {
    .name = "chat",
    .prepare = create_timeline_file,
    .register_commands = register_chat_commands,
};

}  // namespace wq
