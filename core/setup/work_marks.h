#pragma once
// The busy marks and cancel requests that keep the tool setup, the yt-dlp
// update, the GPU add-on install and removal and the cache clearing from
// running over each other. One `WorkMarks` lives in the application state
// for the whole run and is shared with the threads the commands start.
//
// A mark is an atomic byte: 0 free, 1 an install running (`run_setup` or
// `install_gpu_pack`), 2 the tools or the add-on being updated, removed or
// repaired. Long operations take their mark by compare-and-set from 0 and
// give it back (0) when they end, whatever the outcome.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/base/error.h"

namespace wq {

enum MarkValue : std::uint8_t { mark_free = 0, mark_installing = 1, mark_maintaining = 2 };

// The refusals when a mark is held.
inline constexpr const char* kToolsMaintainedMessage =
    "Wrenquill is updating or repairing its tools. Try again in a moment.";
inline constexpr const char* kSetupStillDownloadingMessage =
    "Setup is still downloading. Try again when it's done.";
inline constexpr const char* kGpuMaintainedMessage =
    "The GPU add-on is being removed or repaired. Try again in a moment.";
inline constexpr const char* kGpuStillDownloadingMessage = "The GPU add-on is still downloading.";

struct WorkMarks {
  std::atomic<std::uint8_t> setup_busy{mark_free};
  std::atomic<bool> setup_cancel{false};
  std::atomic<std::uint8_t> gpu_busy{mark_free};
  std::atomic<bool> gpu_cancel{false};

  // The latest `gpu-progress` payload, none while no install runs.
  std::optional<nlohmann::ordered_json> gpu_last_progress() const {
    std::lock_guard lock(gpu_progress_mutex_);
    return gpu_last_progress_;
  }
  void set_gpu_last_progress(std::optional<nlohmann::ordered_json> payload) {
    std::lock_guard lock(gpu_progress_mutex_);
    gpu_last_progress_ = std::move(payload);
  }

 private:
  mutable std::mutex gpu_progress_mutex_;
  std::optional<nlohmann::ordered_json> gpu_last_progress_;
};

// Takes the mark for `value` when it is free; answers the value it held
// before (mark_free when this call took it).
inline std::uint8_t take_mark(std::atomic<std::uint8_t>& mark, std::uint8_t value) {
  std::uint8_t expected = mark_free;
  if (mark.compare_exchange_strong(expected, value)) return mark_free;
  return expected;
}

// Starts an install run (the tool setup, the GPU add-on): withdraws a pending
// cancel, then takes the mark. True when this call took it and the run is to
// start; false when an install already runs (it goes on); `maintained` when
// an update, removal or cache clearing holds the mark.
inline Result<bool> begin_install_run(std::atomic<std::uint8_t>& mark, std::atomic<bool>& cancel,
                                      const char* maintained) {
  cancel.store(false);
  switch (take_mark(mark, mark_installing)) {
    case mark_free:
      return true;
    case mark_installing:
      return false;
    default:
      return fail(maintained);
  }
}

// Sets the cancel request only while its mark is held; answers whether it did.
inline bool request_cancel(const std::atomic<std::uint8_t>& mark, std::atomic<bool>& cancel) {
  if (mark.load() == mark_free) return false;
  cancel.store(true);
  return true;
}

// Gives a taken mark back when dropped, on every path out of an operation.
class MarkHold {
 public:
  explicit MarkHold(std::atomic<std::uint8_t>& mark) : mark_(&mark) {}
  MarkHold(MarkHold&& other) noexcept : mark_(std::exchange(other.mark_, nullptr)) {}
  MarkHold(const MarkHold&) = delete;
  MarkHold& operator=(const MarkHold&) = delete;
  MarkHold& operator=(MarkHold&&) = delete;
  ~MarkHold() {
    if (mark_) mark_->store(mark_free);
  }

 private:
  std::atomic<std::uint8_t>* mark_;
};

}  // namespace wq
