#pragma once
// The `vod-progress` event of one stretch: [VOD id, stretch id, status name,
// progress]. Reports with the status of the last event sent go out at most
// every 250 ms; a new status goes out at once. The last progress reported is
// kept for the stretch's end (a paused stretch keeps it).

#include <chrono>
#include <cstdint>

#include "core/base/events.h"
#include "core/vods/stretch_record.h"

namespace wq {

class VodProgressReporter {
 public:
  VodProgressReporter(EventSink& events, int64_t vod_id, int64_t stretch_id);

  void report(VodStatus status, double progress);
  // The last progress reported, 0 before any.
  double last_progress() const { return progress_; }

 private:
  EventSink& events_;
  int64_t vod_id_;
  int64_t stretch_id_;
  double progress_ = 0;
  VodStatus last_status_ = VodStatus::queued;
  std::chrono::steady_clock::time_point last_time_;
};

}  // namespace wq
