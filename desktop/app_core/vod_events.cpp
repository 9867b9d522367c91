/*
 * Sends a `vod` event with a record's JSON, from a record in hand or one loaded by id; an id
 * without a record sends nothing and still succeeds.
 */
#include "desktop/app_core/vod_events.h"

#include "core/vods/vod_intake.h"

namespace wq {

void emit_vod(EventSink& events, const VodRecord& record) {
  events.emit("vod", vod_record_json(record));
}

Result<void> notify_vod(EventSink& events, LibraryDb& db, int64_t vod_id) {
  auto record = load_vod_for_event(db, vod_id);
  if (!record) return fail(std::move(record.error()));
  if (*record) emit_vod(events, **record);
  return {};
}

}  // namespace wq
