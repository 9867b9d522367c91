// Video fetching: the codecs the page plays, the start-time backfill of
// channel details from the info files yt-dlp left, and the media server's
// file routes (VOD media and footage), the footage and video jobs with their
// commands, and the stop of a deleted VOD's fetching and the footage
// requests that the core state hands to the VOD's deletion and the player.

#include "core/fetch/channel_identities.h"
#include "core/footage/footage_download.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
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
        [](App& app, LibraryDb& library, const std::vector<VodRecord>& vods) {
          if (app.paths) fill_missing_channel_identities(library, app.paths->root, vods);
        },
    .create_state =
        [](App& app) {
          app.state.emplace<FootageSlot>();
          app.state.emplace<FootageQueue>();
          app.state.emplace<VideoState>();
          auto core = app.state.get<CoreState>();
          auto footage = app.state.get<FootageQueue>();
          auto videos = app.state.get<VideoState>();
          if (!core) return;
          // The VOD's deletion (another subsystem) stops its fetching here.
          core->stop_vod_fetching.with([&](std::function<void(int64_t)>& stop) {
            stop = [&app, core = core.get(), videos, footage](int64_t vod_id) {
              if (!stop_video_job(*core, *videos, vod_id))
                emit_video_progress(app.events, vod_id, std::nullopt, std::nullopt, false);
              footage->drop(vod_id);
            };
          });
          // The player's edit plans ask for the footage they miss.
          core->request_footage.with([&](auto& request) {
            request = [footage](const std::vector<FootageRequest>& requests) { footage->request(requests); };
          });
        },
    .start_jobs = [](App& app) -> Result<void> {
      if (auto started = start_footage_job(app.state, app.events); !started) return started;
      return start_video_job(app.state, app.events);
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
