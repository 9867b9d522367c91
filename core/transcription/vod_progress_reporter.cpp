#include "core/transcription/vod_progress_reporter.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace wq {

namespace {

bool too_soon(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point last) {
  return now < last || now - last < std::chrono::milliseconds(250);
}

}  // namespace

VodProgressReporter::VodProgressReporter(EventSink& events, int64_t vod_id, int64_t stretch_id)
    : events_(events),
      vod_id_(vod_id),
      stretch_id_(stretch_id),
      last_time_(std::chrono::steady_clock::now()) {}

void VodProgressReporter::report(VodStatus status, double progress) {
  progress_ = progress;
  const auto now = std::chrono::steady_clock::now();
  held_ = status == last_status_ && too_soon(now, last_time_);
  if (!held_) send(status, now);
}

void VodProgressReporter::flush() {
  const auto now = std::chrono::steady_clock::now();
  if (!held_ || too_soon(now, last_time_)) return;
  held_ = false;
  send(last_status_, now);
}

void VodProgressReporter::send(VodStatus status, std::chrono::steady_clock::time_point now) {
  last_status_ = status;
  last_time_ = now;
  nlohmann::ordered_json payload =
      nlohmann::ordered_json::array({vod_id_, stretch_id_, std::string(status_name(status)), nullptr});
  if (std::isfinite(progress_)) payload[3] = progress_;
  events_.emit("vod-progress", payload);
}

}  // namespace wq
