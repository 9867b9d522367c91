/*
 * Passes interrupts on to the stretches in work: a request picks one VOD's running entries, raises
 * the level recorded in each and sets its stop flag, while the caller holds the shared state's
 * lock.
 */
#include "core/transcription/worker_state.h"

#include <algorithm>

namespace wq {

namespace {

// How strong a level is: none, then pause, then cancel.
int strength(InterruptLevel level) {
  // The enumerators' own values put none (2) above cancel (1), so comparing them directly would
  // let no interrupt through.
  switch (level) {
    case InterruptLevel::none:
      return 0;
    case InterruptLevel::pause:
      return 1;
    case InterruptLevel::cancel:
      return 2;
  }
  return 0;
}

}  // namespace

void interrupt_worker(const RunningStretch& entry, InterruptLevel level) {
  {
    std::lock_guard lock(entry.interrupt->mutex);
    if (strength(level) > strength(entry.interrupt->level)) entry.interrupt->level = level;
  }
  // Set after the level, so a thread that sees the flag finds the reason recorded.
  entry.stop->store(true);
}

std::vector<int64_t> interrupt_vod(WorkerState& state, int64_t vod_id, InterruptLevel level) {
  std::vector<int64_t> stretches;
  for (const RunningStretch& entry : state.running) {
    if (entry.vod_id != vod_id) continue;
    interrupt_worker(entry, level);
    stretches.push_back(entry.stretch_id);
  }
  return stretches;
}

bool runs_vod(const WorkerState& state, int64_t vod_id) {
  return std::ranges::any_of(state.running,
                             [&](const RunningStretch& entry) { return entry.vod_id == vod_id; });
}

}  // namespace wq
