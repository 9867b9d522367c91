#pragma once
// The "clips" job thread: takes clip ids from the clips queue one at a time
// and makes each one's render. A plain bar clip is cut by one FFmpeg run
// (core/renders/cut_clip.h) into the next make of its render file; anything
// else goes to the edit render. The outcome lands in the clip's render row
// and reaches the page as a `clip` event, with the clip's picture made from
// the new file first. The library's write lock is held only to read state
// and record outcomes, never while FFmpeg runs or footage downloads.
//
// A run's stop flag is set by whoever changes or removes the clip meanwhile
// (and then writes the state it wants) or by the job list's cancel (the id is
// then in the runs to cancel, and the run ends with `cancel_clip_job`).

#include <cstdint>
#include <memory>

#include "core/base/error.h"
#include "core/base/events.h"
#include "core/base/job_queue.h"
#include "core/footage/footage_download.h"

namespace wq {

struct CoreState;

class ClipsJob {
 public:
  // `slot` is the program's footage download slot; none where nothing can be
  // downloaded (a clip whose VOD has no local file then fails).
  ClipsJob(CoreState& core, EventSink& events, std::shared_ptr<FootageSlot> slot);

  // The thread's body: runs ids until the clips queue closes.
  void run();
  // One id as the thread runs it, the queue's entry already taken.
  void run_id(int64_t id, const StopFlag& stop);

 private:
  CoreState& core_;
  EventSink& events_;
  std::shared_ptr<FootageSlot> slot_;
};

// The render of a clip or edit whose run the user cancelled (or that was
// taken off the queue before it ran): a bar clip waiting or being cut ends in
// error "Canceled", an edit waits again; ready and failed renders stay.
void cancel_clip_job(CoreState& core, EventSink& events, int64_t id);

}  // namespace wq
