#pragma once
// The VOD pictures' background work: one short-lived thread per newly added
// VOD, and the pass over the library once the window has shown for the VODs
// still without a picture. Each stored picture is announced with the `vod`
// event. A VOD of a file on this computer goes to the storyboards queue
// instead: its picture comes from its storyboard.

#include <cstdint>
#include <memory>

#include "core/base/events.h"
#include "desktop/app_core/core_state.h"

namespace wq {

// Makes the VOD's picture now, on the caller's thread.
void make_thumb(CoreState& core, EventSink& events, int64_t vod_id);
void start_thumbnail_pass(std::shared_ptr<CoreState> core, EventSink& events);

}  // namespace wq
