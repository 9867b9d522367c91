// Chat and timeline layers: the chat job that downloads VODs' chat, the
// page's reads of stored chat, `retry_chat`, the timeline layers file, and
// the threads of its own for the emote services' lists and emote pictures.

#include "core/store/paths.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/chat/chat_commands.h"
#include "desktop/chat/chat_job_thread.h"
#include "desktop/chat/chat_match_answers.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

namespace {

void create_timeline_file(App& app) {
  auto file = std::make_shared<TimelineFile>();
  file->path = layers_path(app.paths->app_data_dir);
  app.state.manage(std::move(file));
  app.state.manage(std::make_shared<EmotePictureFetches>());
  app.state.manage(std::make_shared<WordEmoteFetches>());
  app.state.manage(std::make_shared<ChatMatchAnswers>());
  app.state.manage(std::make_shared<ChatMatchReaders>());
}

Result<void> start_chat_job(App& app) {
  if (auto core = app.state.get<CoreState>()) {
    start_chat_job_thread(core, app.events);
    if (auto readers = app.state.get<ChatMatchReaders>()) readers->open_soon(core->paths);
  }
  return {};
}

}  // namespace

extern const Subsystem chat_subsystem = {
    .name = "chat",
    .prepare = create_timeline_file,
    .start_jobs = start_chat_job,
    .register_commands = register_chat_commands,
};

}  // namespace wq
