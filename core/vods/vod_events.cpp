#include "core/vods/vod_events.h"

#include "core/store/row_reader.h"
#include "core/vods/vod_record.h"
#include "core/vods/vod_rows.h"

namespace wq {

Result<void> notify_vod(LibraryDb& db, EventSink& events, int64_t vod_id) {
  WQ_TRY(const auto vod, get_vod(db, vod_id));
  if (vod) events.emit("vod", vod_record_json(*vod));
  return {};
}

}  // namespace wq
