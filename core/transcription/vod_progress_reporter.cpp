/*
 * Throttles progress events for one stretch: report keeps the newest progress and either sends it
 * at once or marks it held, and flush later sends what is held through the same send.
 */
#include "core/transcription/vod_progress_reporter.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

namespace wq {

namespace {

bool too_soon(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last) {
  return now < last || now - last < std::chrono::milliseconds(250);
}

}  // namespace

// now_ is declared before last_time_, so the clock is already in place when it is read here.
VodProgressReporter::VodProgressReporter(EventSink& events, int64_t vod_id, int64_t stretch_id, SteadyNow now)
    : events_(events), now_(std::move(now)), vod_id_(vod_id), stretch_id_(stretch_id), last_time_(now_()) {}

void VodProgressReporter::report(VodStatus status, double progress) {
  progress_ = progress;
  const auto now = now_();
  // A held report has the status last sent and its progress is already stored, so flush needs no
  // further copy of it.
  held_ = status == last_status_ && too_soon(now, last_time_);
  if (!held_) send(status, now);
}

void VodProgressReporter::flush() {
  const auto now = now_();
  if (!held_ || too_soon(now, last_time_)) return;
  held_ = false;
  send(last_status_, now);
}

void VodProgressReporter::send(VodStatus status, std::chrono::steady_clock::time_point now) {
  last_status_ = status;
  last_time_ = now;
  nlohmann::ordered_json payload =
      nlohmann::ordered_json::array({vod_id_, stretch_id_, std::string(status_name(status)), nullptr});
  // JSON has no NaN or infinity, so such a progress leaves null in slot 3.
  if (std::isfinite(progress_)) payload[3] = progress_;
  events_.emit("vod-progress", payload);
}

}  // namespace wq
