/*
 * Turns installer progress and the outcome of a run into front-end events. A reporter records each
 * payload for the GPU status, then decides under its lock, from the last sent time and step,
 * whether to emit it.
 */
#include "core/setup/setup_progress.h"

namespace wq {

namespace {

constexpr auto kThrottle = std::chrono::milliseconds(250);

// An unknown number is sent as null, so its key is still present.
nlohmann::json optional_number(const std::optional<std::uint64_t>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::ordered_json progress_payload(const SetupProgress& progress, std::optional<std::string_view> item) {
  nlohmann::ordered_json payload = {
      {"step", progress.step},
      {"done", progress.done},
      {"total", optional_number(progress.total)},
      {"file_done", progress.file_done},
      {"file_size", optional_number(progress.file_size)},
      {"part", progress.part},
      {"parts", progress.parts},
  };
  if (item) payload["item"] = std::string(*item);
  return payload;
}

ProgressReporter::ProgressReporter(EventSink& events, std::string event, WorkMarks* gpu_marks, SteadyNow now)
    : events_(events), event_(std::move(event)), gpu_marks_(gpu_marks), now_(std::move(now)) {}

void ProgressReporter::report(const SetupProgress& progress, std::optional<std::string_view> item) {
  nlohmann::ordered_json payload = progress_payload(progress, item);
  // Done ahead of the throttle, so dropped reports are recorded too.
  if (gpu_marks_) gpu_marks_->set_gpu_last_progress(payload);
  // Held through the emit to keep events in order; a sink that called back into report() would
  // deadlock.
  std::lock_guard lock(mutex_);
  const auto now = now_();
  // After a send at 0 ms, 249 ms is dropped and 250 ms goes out.
  if (last_sent_ && last_step_ == progress.step && now - *last_sent_ < kThrottle) return;
  events_.emit(event_, payload);
  last_sent_ = now;
  last_step_ = progress.step;
}

void send_ytdlp_progress(EventSink& events, const SetupProgress& progress) {
  events.emit("yt-dlp-progress", progress_payload(progress));
}

nlohmann::json done_payload(const Result<void>& outcome) {
  if (outcome || outcome.error().is_canceled()) return nullptr;
  return outcome.error().text();
}

void finish_run(EventSink& events, std::string_view done_event, std::atomic<std::uint8_t>& mark,
                const Result<void>& outcome, WorkMarks* gpu_marks) {
  // Cleared while the mark is still held: afterwards a new run could start and lose its progress.
  if (gpu_marks) gpu_marks->set_gpu_last_progress(std::nullopt);
  mark.store(mark_free);
  events.emit(done_event, done_payload(outcome));
}

}  // namespace wq
