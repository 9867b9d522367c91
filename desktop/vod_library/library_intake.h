#pragma once
// How the VOD library's adds reach the library: the write connection, and the
// erase of a stale removed copy on the adding thread.

#include <cstdint>

#include "core/base/error.h"
#include "core/vod_library/add_vod.h"
#include "desktop/app_core/core_state.h"

namespace wq {

// Takes the VOD off the erase queue, stops its background erase when that
// runs (waiting up to 10 s), then erases its rows and files on this thread.
Result<void> erase_stale_now(CoreState& core, int64_t vod_id);

// An intake over the core state's write connection that erases stale copies
// with erase_stale_now. `core` must outlive it.
Intake library_intake(CoreState& core);

}  // namespace wq
