#pragma once
// The "footage" job thread: fetches the player's footage requests one after
// another and tells the page when each fetch ends (`footage` event); sweeps
// the footage folder when it starts, after every fetch and, on the
// "footage-tidy" thread, every ten minutes.

#include "core/base/error.h"
#include "core/fetch/footage_download.h"

namespace wq {

class EventSink;
class ManagedState;
struct CoreState;

// The footage download's surroundings in the running program: the library
// root and write connection, the media server's address, the slot, the
// settings file and the page's events (with the player re-planned when the
// playable part changed).
FootageDownloadEnv footage_download_env(EventSink& events, CoreState& core, FootageSlot& slot);

// One sweep: the edits' ranges read under the write lock, files deleted
// without it.
void tidy_footage(CoreState& core, bool clear_all);

// Starts the "footage" and "footage-tidy" threads; they run for the whole
// program.
Result<void> start_footage_job(ManagedState& state, EventSink& events);

}  // namespace wq
