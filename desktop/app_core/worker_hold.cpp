/*
 * Sets the hold flag and notes the running stretches under one lock, so the list matches the
 * moment the hold began.
 */
#include "desktop/app_core/worker_hold.h"

#include <thread>

namespace wq {

WorkerHold::WorkerHold(CoreState& core, bool pause) : core_(core) {
  WorkerState& state = *core_.workers.shared;
  std::lock_guard lock(state.mutex);
  state.hold = true;
  for (const RunningStretch& entry : state.running) {
    at_hold_.push_back(entry.stretch_id);
    if (pause) interrupt_worker(entry, InterruptLevel::pause);
  }
}

WorkerHold::~WorkerHold() {
  core_.workers.release();
}

// The lock is let go before each sleep so that others can change `running` meanwhile. Idleness is
// checked before the deadline, so a zero limit still gets one look.
bool WorkerHold::wait_until_idle(std::chrono::steady_clock::duration limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  WorkerState& state = *core_.workers.shared;
  while (true) {
    {
      std::lock_guard lock(state.mutex);
      if (state.running.empty()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace wq
