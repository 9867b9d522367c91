#pragma once
// Putting clips of ranges on a bar: for each range, the clip the bar already
// has for it (instead of a twin), or a new one titled after the transcript,
// with the clips whose render has to be made (again) collected for the clips
// job. Runs inside the caller's transaction, so a call adds all its clips or
// none.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/clips/clip_encoding.h"
#include "core/clips/clip_record.h"
#include "core/store/library_db.h"

namespace wq {

using SecondsPair = std::pair<double, double>;

struct RangeClips {
  std::vector<ClipRecord> clips;  // one per range, in range order
  std::vector<int64_t> to_queue;  // the clips to make, in the order met
};

// On the VOD's bar. `piece` reuses only a plain clip of the range (one
// unstruck piece of the VOD); otherwise any clip whose first piece is the
// range. A reused clip is shown when `shown` asks, and made again when its
// render failed or no longer fits `wanted`.
Result<RangeClips> insert_clips(LibraryDb& db, int64_t vod_id, const std::vector<SecondsPair>& ranges, bool shown,
                                bool piece, const ClipEncoding& wanted);
// On the edit's bar, the ranges being times of the edit.
Result<RangeClips> insert_edit_clips(LibraryDb& db, int64_t edit_id, const std::vector<SecondsPair>& ranges,
                                     bool shown, const ClipEncoding& wanted);

}  // namespace wq
