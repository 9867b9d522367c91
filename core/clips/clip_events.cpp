/*
 * Sends clip and edit records, and a running job's progress, to an event sink. Records asked for
 * by id are read from the library just before sending, and a failed read or an unknown id ends
 * quietly. Progress is throttled by the time of the last fraction sent, which threads share under
 * a mutex.
 */
#include "core/clips/clip_events.h"

#include "core/clips/clip_json.h"
#include "core/clips/clip_rows.h"
#include "core/clips/edit_state.h"

namespace wq {

void emit_clip(EventSink& events, const ClipRecord& clip) {
  events.emit("clip", clip_record_json(clip));
}

void emit_clip_by_id(EventSink& events, LibraryDb& db, int64_t clip_id) {
  auto clip = get_clip(db, clip_id);
  if (clip && *clip) emit_clip(events, **clip);
}

void announce_edit_and_clip(EventSink& events, LibraryDb& db, int64_t clip_id, const ClipEncoding& encoding) {
  auto edit = load_edit_state(db, clip_id, encoding);
  if (!edit || !*edit) return;
  events.emit("edit", edit_record_json(**edit));
  if ((*edit)->snippet_of) emit_clip_by_id(events, db, clip_id);
}

// last_ starts at the construction time, so the first fraction goes out no sooner than 250 ms
// later; now_ must stay declared before last_, whose initializer calls it.
ClipProgressReporter::ClipProgressReporter(EventSink& events, int64_t clip_id,
                                           std::function<void(int64_t, double)> job_progress,
                                           std::function<Clock::time_point()> now)
    : events_(events),
      clip_id_(clip_id),
      job_progress_(std::move(job_progress)),
      now_(std::move(now)),
      last_(now_()) {}

void ClipProgressReporter::report(double fraction) {
  // Held through both calls below, so neither may call report again on this thread.
  std::lock_guard lock(mutex_);
  const Clock::time_point now = now_();
  if (now < last_ || now - last_ < std::chrono::milliseconds(250)) return;
  last_ = now;
  nlohmann::ordered_json payload;
  payload["id"] = clip_id_;
  payload["progress"] = fraction;
  events_.emit("clip-progress", payload);
  if (job_progress_) job_progress_(clip_id_, fraction);
}

}  // namespace wq
