/*
 * Serialises a VOD record to JSON for the event sink; notify_vod loads the record by id first,
 * then goes through emit_vod.
 */
#include "core/vods/vod_events.h"

#include "core/store/row_reader.h"
#include "core/vods/vod_intake.h"

namespace wq {

void emit_vod(EventSink& events, const VodRecord& record) {
  events.emit("vod", vod_record_json(record));
}

Result<void> notify_vod(LibraryDb& db, EventSink& events, int64_t vod_id) {
  WQ_TRY(const std::optional<VodRecord> record, load_vod_for_event(db, vod_id));
  if (record) emit_vod(events, *record);
  return {};
}

}  // namespace wq
