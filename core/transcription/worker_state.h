#pragma once
// What the two transcription threads ("download" and "transcribe") share with
// the commands that steer them: the stretches in work right now, each with
// the flag that stops it and the strongest interrupt asked of it, and the
// hold that keeps the threads from taking new work.
//
// Lock order: `WorkerState::mutex`, then an entry's interrupt lock. Commands
// that also need the library's write connection take `mutex` first.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace wq {

// Ordered none < pause < cancel; a stronger level is never weakened.
enum class InterruptLevel { pause = 0, cancel = 1, none = 2 };

struct InterruptCell {
  std::mutex mutex;
  InterruptLevel level = InterruptLevel::none;
};

struct RunningStretch {
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<InterruptCell> interrupt = std::make_shared<InterruptCell>();
  int64_t stretch_id = 0;
  int64_t vod_id = 0;
};

struct WorkerState {
  std::mutex mutex;
  std::vector<RunningStretch> running;  // in the order the threads took them
  bool hold = true;                     // while true no thread takes new work
  bool closing = false;                 // the threads end at their next pass (tests)
};

// Raises the entry's level to `level` (pause or cancel) unless it is already
// stronger, then sets its stop flag. Call with `WorkerState::mutex` held.
void interrupt_worker(const RunningStretch& entry, InterruptLevel level);

// Interrupts every running stretch of the VOD; answers their stretch ids.
// Call with `WorkerState::mutex` held.
std::vector<int64_t> interrupt_vod(WorkerState& state, int64_t vod_id, InterruptLevel level);

// Whether a thread is working on a stretch of the VOD. Call with
// `WorkerState::mutex` held.
bool runs_vod(const WorkerState& state, int64_t vod_id);

}  // namespace wq
