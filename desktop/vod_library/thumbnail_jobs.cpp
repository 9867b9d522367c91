/*
 * Connects the core picture maker to the running program, lending it the library with its mutex
 * and two callbacks, one to announce the VOD and one to queue its storyboard.
 */
#include "desktop/vod_library/thumbnail_jobs.h"

#include <thread>

#include "core/vod_library/thumbnails.h"
#include "core/vods/vod_events.h"

namespace wq {

void make_thumb(CoreState& core, EventSink& events, int64_t vod_id) {
  make_vod_thumb(
      {core.library.mutex, core.library.value}, picture_agent(), vod_id,
      [&](LibraryDb& db) { (void)notify_vod(db, events, vod_id); },
      [&] { core.jobs.storyboards.queue_job_unless_running(vod_id); });
}

void start_thumbnail_pass(std::shared_ptr<CoreState> core, EventSink& events) {
  // The detached thread shares ownership of the core but only refers to events, which must outlive
  // the pass.
  std::thread([core = std::move(core), &events] {
    auto missing = vods_missing_thumbs({core->library.mutex, core->library.value});
    if (!missing) return;
    for (const int64_t vod_id : *missing) make_thumb(*core, events, vod_id);
  }).detach();
}

}  // namespace wq
