#pragma once
// The `vod-progress` event of one stretch: [VOD id, stretch id, status name,
// progress]. Reports with the status of the last event sent go out at most
// every 250 ms; a new status goes out at once. A report held back that way
// goes out at the next `flush` once the 250 ms have passed, so the last batch
// of a burst shows while the work is quiet. The last progress reported is
// kept for the stretch's end (a paused stretch keeps it).

#include <chrono>
#include <cstdint>

#include "core/base/events.h"
#include "core/base/steady_now.h"
#include "core/vods/stretch_record.h"

namespace wq {

class VodProgressReporter {
 public:
  VodProgressReporter(EventSink& events, int64_t vod_id, int64_t stretch_id,
                      SteadyNow now = std::chrono::steady_clock::now);

  void report(VodStatus status, double progress);
  // Sends the report held back last, when there is one and 250 ms have
  // passed since the last event.
  void flush();
  // The last progress reported, 0 before any.
  double last_progress() const { return progress_; }

 private:
  EventSink& events_;
  SteadyNow now_;
  int64_t vod_id_;
  int64_t stretch_id_;
  double progress_ = 0;
  VodStatus last_status_ = VodStatus::queued;
  bool held_ = false;  // a report with `last_status_` and `progress_` waits
  std::chrono::steady_clock::time_point last_time_;

  void send(VodStatus status, std::chrono::steady_clock::time_point now);
};

}  // namespace wq
