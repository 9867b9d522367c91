#pragma once
// The clip work at start: what an earlier run left behind is cleared (bar
// clips left hidden, with their files; files whose deletion failed; pictures
// of clips that are gone), edit renders cut off wait again, the "clip
// pictures" and "clips" threads start (once per run), and the bar clips whose
// render still waits or was being cut are queued, by id.

#include <memory>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/footage/footage_download.h"

namespace wq {

struct CoreState;
struct ClipsState;

// The clean-up and the queueing, without starting a thread; answers the
// clips to queue in order. A library failure ends it (nothing queued).
Result<std::vector<int64_t>> tidy_clip_work(CoreState& core);

// All of it. The threads run until their queues close.
Result<void> start_clip_work(std::shared_ptr<CoreState> core, std::shared_ptr<ClipsState> clips, EventSink& events,
                             std::shared_ptr<FootageSlot> slot);

}  // namespace wq
