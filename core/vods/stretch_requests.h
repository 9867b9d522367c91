#pragma once
// What the transcription commands do to a VOD's stretches: checking a
// requested range, the stretch's JSON for the page, putting paused or failed
// stretches back in line (or queueing what is not transcribed yet), and
// queueing a new transcription of a finished VOD. Each runs on the
// connection it is given, under the caller's lock.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/stretch_record.h"
#include "core/vods/vod_record.h"

namespace wq {

// Keys id, vod_id, start, end, status, progress, reached, error, model; the
// audio file is left out; a number that is not finite is null.
nlohmann::ordered_json stretch_record_json(const StretchRecord& stretch);

// The sentence refusing a range of the VOD, or none when it may be queued.
std::optional<std::string> refuse_stretch(const VodRecord& vod, double start, std::optional<double> end);

// With open stretches: those in one of `statuses` go back to ready (when the
// VOD's audio or the stretch's own audio is on disk) or queued, keeping the
// progress of a paused one and clearing errors. Without open stretches: the
// gaps longer than half a second between what is transcribed are queued.
Result<void> requeue_vod_stretches(LibraryDb& db, int64_t vod_id, std::initializer_list<VodStatus> statuses);

// Drops the VOD's failed stretches, clears its note, and queues the whole VOD
// again, or with `outdated_only` each done range made by an old model.
Result<void> queue_retranscription(LibraryDb& db, int64_t vod_id, bool outdated_only);

}  // namespace wq
