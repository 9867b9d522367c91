#pragma once
// Before a VOD's video is deleted, every piece of an edit or a clip that plays
// a stretch of it gets media of its own: the stretch becomes a VOD of its own
// ("realized") whose file FFmpeg cuts out of the VOD's footage, and the piece
// is pointed at it. Pieces are kept one at a time; one that can't be kept
// ends the work with its sentence, and the pieces kept before it stay kept.
//
// The library's write lock is taken for the short database steps only; the
// footage download and the cut hold no lock, so a clip may change meanwhile:
// the piece is read again and the repoint runs under the clip's revision
// check, and a changed piece is cut again (five tries at most). An attempt
// that doesn't end in a kept piece leaves no realized VOD or file behind.

#include <cstdint>

#include "core/base/error.h"
#include "core/footage/footage_download.h"

namespace wq {

// Runs on a blocking thread; fails first when no FFmpeg is found.
Result<void> keep_vod_clips(const FootageDownloadEnv& env, int64_t vod_id);

}  // namespace wq
