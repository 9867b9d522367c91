#include "desktop/vod_library/after_add.h"

#include "core/vods/vod_events.h"
#include "desktop/vod_library/thumbnail_jobs.h"
#include "desktop/vod_library/vod_library_state.h"

namespace wq {

void vod_added(const std::shared_ptr<CoreState>& core, VodLibraryState& own, EventSink& events,
               const StoredVod& stored) {
  emit_vod(events, stored.record);
  // Its chat, unless it has it already (the job skips it then).
  wake_chat_job(core->chat_job, stored.record.id);
  // Whether the file host has annotations for it.
  core->check_vod_annotations.with([&](auto& check) {
    if (check) check(stored.record, false);
  });
  if (stored.stale_vod)
    core->queue_erase.with([&](auto& queue) {
      if (queue) queue(*stored.stale_vod, false);
    });
  if (!stored.created) return;
  core->workers.wake_all();
  own.background.start([core, &events, id = stored.record.id] { make_thumb(*core, events, id); });
}

}  // namespace wq
