#pragma once
// What follows the adding of a VOD, once it is stored: the `vod` event, a
// wake of the chat job with its id and the check for its annotations; for a
// new VOD the workers are woken for its queued transcription and its picture
// is fetched on a short-lived thread; a stale older copy is handed to the
// background erase.

#include <memory>

#include "core/base/events.h"
#include "core/vods/vod_intake.h"
#include "desktop/app_core/core_state.h"

namespace wq {

struct VodLibraryState;
// `core` is the shared state the picture's work keeps alive.
void vod_added(const std::shared_ptr<CoreState>& core, VodLibraryState& own, EventSink& events,
               const StoredVod& stored);

}  // namespace wq
