#pragma once
// What the annotations commands do around the import of core/annotations:
// the import under the library's write lock, then the VOD's undo history
// dropped, the chat job stopped (chat came with the file) or woken (a new
// VOD whose chat is still to fetch), the `vod` event and
// `annotations-imported`. A refused import that had stopped the VOD's chat
// download wakes the chat job with the VOD again.

#include <cstdint>
#include <memory>
#include <optional>

#include "core/annotations_import/annotations_import.h"
#include "core/base/events.h"
#include "desktop/app_core/core_state.h"

namespace wq {

// Runs on the caller's thread (the blocking pool in commands).
Result<ImportedVod> finish_annotations_import(CoreState& core, EventSink& events,
                                              const ImportRequest& request);

// Downloads and imports the file the host holds for the VOD, then records
// the download's version as both the host's and the imported one. Asks
// nothing of a VOD that is gone or taken out of the library ("That VOD is
// gone."), nor of one no site knows, such as a local file's.
Result<ImportedVod> fetch_vod_annotations(CoreState& core, EventSink& events, int64_t vod_id);

}  // namespace wq
