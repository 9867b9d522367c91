#pragma once
// Rendering an edit, or a bar clip that is more than one plain piece, on the
// clips job's thread: footage the pieces lack is fetched first, the stretches
// go to one FFmpeg run with the edit's chapters, and the outcome lands in the
// render row (ready, waiting after a stop, or error with its sentence). The
// library's write lock is never held while footage downloads or FFmpeg runs.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/footage/footage_download.h"

namespace wq {

struct CoreState;

// Fails only when the first read or the recording of the outcome fails.
Result<void> render_edit(CoreState& core, EventSink& events, FootageSlot& slot, int64_t clip_id,
                         const std::atomic<bool>& stop);

}  // namespace wq
