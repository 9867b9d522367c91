#pragma once
// The "footage" job thread: fetches the player's footage requests one after
// another and tells the page when each fetch ends (`footage` event); sweeps
// the footage folder when it starts, after every fetch and, on the
// "footage-tidy" thread, every ten minutes.

#include "core/base/error.h"
#include "core/footage/footage_download.h"
#include "desktop/app_core/footage_env.h"

namespace wq {

class EventSink;
class ManagedState;
struct CoreState;

// One sweep: the edits' ranges read under the write lock, files deleted
// without it.
void tidy_footage(CoreState& core, bool clear_all);

// Starts the "footage" and "footage-tidy" threads; they run for the whole
// program.
Result<void> start_footage_job(ManagedState& state, EventSink& events);

}  // namespace wq
