#pragma once
// The life of a stretch row: queueing a request without duplicating a pending
// one, handing the oldest request of a status to a worker thread, widening a
// request that has not started to the edges of stored transcript lines,
// recording status, model and downloaded audio, finishing (merging the VOD's
// done ranges), ending early, and resetting after a restart.
//
// Every operation runs on the LibraryDb it is given and keeps nothing between
// calls. Only mark_stretch_done opens a transaction of its own (when none is
// open); the others run inside the caller's transaction or statement by
// statement.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.h"
#include "core/store/library_db.h"
#include "core/vods/stretch_record.h"
#include "core/vods/vod_record.h"

namespace wq {

// The pending (queued, downloading, ready or transcribing) stretch with
// exactly this range, or a new queued one. Ranges compare as exact values; an
// absent end matches only an absent end.
Result<StretchRecord> queue_stretch(LibraryDb& db, int64_t vod_id, double start, std::optional<double> end);

// The oldest (lowest id) stretch in the status among the VODs listed in the
// library, with its VOD; with `local_only`, only VODs with a local source file.
Result<std::optional<std::pair<StretchRecord, VodRecord>>> next_stretch(LibraryDb& db, VodStatus status,
                                                                        bool local_only);

// Widens a stretch that has stored no lines yet to the edges of the stored
// segments that straddle its start and end. "That request is gone." when the
// row is missing.
Result<StretchRecord> snap_stretch(LibraryDb& db, int64_t stretch_id);

Result<void> set_stretch_status(LibraryDb& db, int64_t stretch_id, VodStatus status, double progress,
                                const std::optional<std::string>& error);
Result<void> set_stretch_model(LibraryDb& db, int64_t stretch_id, const std::optional<std::string>& model);
// Forgets how far lines were stored: the stretch counts as not started again.
Result<void> clear_stretch_reached(LibraryDb& db, int64_t stretch_id);

// Records the stretch's downloaded audio (or with none, clears the record).
// The file must be work/<vod id>.s<stretch id>.<ext> of this library.
Result<void> store_stretch_audio(LibraryDb& db, int64_t stretch_id, std::optional<std::string_view> path);

// Marks the stretch done and folds the VOD's done stretches into sorted,
// non-overlapping ranges with one model each; the stretch's row is replaced.
// A missing row is no failure.
Result<void> mark_stretch_done(LibraryDb& db, int64_t stretch_id);

// Ends a request early: the part already transcribed becomes done, the rest
// is dropped (the row goes when nothing was transcribed).
Result<void> stop_stretch(LibraryDb& db, int64_t stretch_id);

// After a restart: downloading stretches back to queued, transcribing ones
// back to ready; everything else untouched.
Result<void> reset_interrupted_stretches(LibraryDb& db);

// After the work folder was emptied: no VOD or stretch keeps a record of
// extracted audio, and stretches that were ready (their audio downloaded)
// are queued again with progress 0. One transaction.
Result<void> forget_extracted_audio(LibraryDb& db);

}  // namespace wq
