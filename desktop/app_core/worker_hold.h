#pragma once
// Holding the transcription workers while something changes the files they
// use (the GPU add-on's removal, the cache clearing): while held they start
// no new work. Whoever holds them releases them on every path out.

#include <chrono>
#include <cstdint>
#include <vector>

#include "desktop/app_core/core_state.h"

namespace wq {

class WorkerHold {
 public:
  // Sets the workers' hold (core/transcription/worker_state.h) and, with
  // `pause`, interrupts the stretches they are on at the pause level.
  WorkerHold(CoreState& core, bool pause);
  WorkerHold(const WorkerHold&) = delete;
  WorkerHold& operator=(const WorkerHold&) = delete;
  // Lifts the hold and wakes both workers.
  ~WorkerHold();

  // The stretches the workers were on when the hold was set.
  const std::vector<int64_t>& stretches_at_hold() const { return at_hold_; }
  // Waits (polling every 50 ms) until the workers are on no stretch;
  // false when they still are after `limit`.
  bool wait_until_idle(std::chrono::steady_clock::duration limit) const;

 private:
  CoreState& core_;
  std::vector<int64_t> at_hold_;
};

}  // namespace wq
