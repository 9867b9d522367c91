// Video fetching: the codecs the page plays, the start-time backfill of
// channel details from the info files yt-dlp left, and the media server's
// file routes (VOD media and footage).

#include "core/fetch/channel_identities.h"
#include "core/fetch/footage_download.h"
#include "desktop/app_core/app.h"
#include "desktop/fetching/fetching_commands.h"
#include "desktop/fetching/footage_commands.h"
#include "desktop/fetching/footage_job.h"
#include "desktop/fetching/footage_queue.h"
#include "desktop/fetching/media_file_routes.h"
#include "desktop/fetching/video_commands.h"
#include "desktop/fetching/video_job.h"
#include "desktop/subsystems/subsystem.h"

namespace wq {

extern const Subsystem fetching_subsystem = {
    .name = "fetching",
    .tidy_library =
        [](App& app, LibraryDb& library) {
          if (app.paths) fill_missing_channel_identities(library, app.paths->root);
        },
    .create_state =
        [](App& app) {
          app.state.emplace<FootageSlot>();
          app.state.emplace<FootageQueue>();
          app.state.emplace<VideoState>();
        },
    .start_jobs = [](App& app) -> Result<void> {
      if (auto started = start_footage_job(app); !started) return started;
      return start_video_job(app);
    },
    .register_commands =
        [](CommandRegistry& registry) {
          register_fetching_commands(registry);
          register_footage_commands(registry);
          register_video_commands(registry);
        },
    .media_route = media_file_route,
};

}  // namespace wq
