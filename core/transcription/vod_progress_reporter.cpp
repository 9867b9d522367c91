#include "core/transcription/vod_progress_reporter.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace wq {

VodProgressReporter::VodProgressReporter(EventSink& events, int64_t vod_id, int64_t stretch_id)
    : events_(events),
      vod_id_(vod_id),
      stretch_id_(stretch_id),
      last_time_(std::chrono::steady_clock::now()) {}

void VodProgressReporter::report(VodStatus status, double progress) {
  progress_ = progress;
  const auto now = std::chrono::steady_clock::now();
  if (status == last_status_ && (now < last_time_ || now - last_time_ < std::chrono::milliseconds(250)))
    return;
  last_status_ = status;
  last_time_ = now;
  nlohmann::ordered_json payload =
      nlohmann::ordered_json::array({vod_id_, stretch_id_, std::string(status_name(status)), nullptr});
  if (std::isfinite(progress)) payload[3] = progress;
  events_.emit("vod-progress", payload);
}

}  // namespace wq
