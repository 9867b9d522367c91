#pragma once
// The `vod` event: a VOD's current record, sent to every page whenever its
// state changed.

#include <cstdint>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/store/library_db.h"

namespace wq {

// Reads the VOD and sends its record; sends nothing for a VOD that is gone.
Result<void> notify_vod(LibraryDb& db, EventSink& events, int64_t vod_id);

}  // namespace wq
