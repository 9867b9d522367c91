#include "desktop/vod_library/library_intake.h"

#include <atomic>
#include <chrono>

#include "core/vod_removal/erase_vod.h"

namespace wq {

Result<void> erase_stale_now(CoreState& core, int64_t vod_id) {
  core.jobs.erase.remove_waiting(vod_id);
  // A background erase of it that won't stop in time still ends once it sees
  // the stop flag; the erase below and it both stop when the row is gone.
  core.jobs.erase.wait_while_running(vod_id, std::chrono::seconds(10));
  const EraseContext context{core.library.mutex, core.library.value, *core.workers.shared, {}, {}, {}, {}};
  const std::atomic<bool> never_stopped = false;
  return erase_vod(context, vod_id, false, never_stopped);
}

Intake library_intake(CoreState& core) {
  return Intake{core.library.mutex, core.library.value,
                [&core](int64_t vod_id) { return erase_stale_now(core, vod_id); }};
}

}  // namespace wq
