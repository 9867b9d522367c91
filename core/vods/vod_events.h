#pragma once
// The `vod` event: a VOD's current record, sent to every page whenever its
// state changed. Every subsystem that changes a VOD sends it through these,
// after its change is stored.

#include <cstdint>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/store/library_db.h"
#include "core/vods/vod_record.h"

namespace wq {

// Sends the record the caller already has.
void emit_vod(EventSink& events, const VodRecord& record);

// Reads the VOD on the connection the caller holds (its lock held), with its
// partial-download flag, and sends it. A VOD that no longer exists sends
// nothing and is no failure; a failed read sends nothing.
Result<void> notify_vod(LibraryDb& db, EventSink& events, int64_t vod_id);

}  // namespace wq
