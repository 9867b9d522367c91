#include "desktop/vod_library/after_add.h"

#include "desktop/app_core/vod_events.h"
#include "desktop/app_core/wake_workers.h"

namespace wq {

void vod_added(CoreState& core, EventSink& events, const StoredVod& stored) {
  emit_vod(events, stored.record);
  if (stored.stale_vod)
    core.queue_erase.with([&](auto& queue) {
      if (queue) queue(*stored.stale_vod);
    });
  if (!stored.created) return;
  wake_workers(core);
}

}  // namespace wq
