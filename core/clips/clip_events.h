#pragma once
// The events that carry clip and edit state to the page: "clip" (a bar
// clip's record), "edit" (an edit's, or a bar clip's seen as a document),
// "clip-progress" while the clips job makes a clip. Events are fire and
// forget: a clip that is gone or can't be read sends nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/base/events.h"
#include "core/clips/clip_encoding.h"
#include "core/clips/clip_record.h"
#include "core/store/library_db.h"

namespace wq {

void emit_clip(EventSink& events, const ClipRecord& clip);
// Reads the clip on `db` (the caller holds its lock) and sends it.
void emit_clip_by_id(EventSink& events, LibraryDb& db, int64_t clip_id);
// Sends "edit" with the id's render state judged against `encoding` and,
// when the id is a bar clip, "clip" with its record too.
void announce_edit_and_clip(EventSink& events, LibraryDb& db, int64_t clip_id, const ClipEncoding& encoding);

// The progress of one run of the clips job: "clip-progress" and the job
// list's slot get a fraction at most every 250 ms (a clock that went back
// counts as not passed); the fractions in between are dropped. Safe to call
// from the job's thread and a footage download's at once.
class ClipProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;
  // `job_progress` sets the job list's slot of the clip kind.
  ClipProgressReporter(EventSink& events, int64_t clip_id, std::function<void(int64_t, double)> job_progress,
                       std::function<Clock::time_point()> now = Clock::now);
  void report(double fraction);

 private:
  EventSink& events_;
  int64_t clip_id_;
  std::function<void(int64_t, double)> job_progress_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  Clock::time_point last_;
};

}  // namespace wq
