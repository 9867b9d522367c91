#pragma once
// Wakes the download and the transcription workers after a stretch was
// queued, so they look for work at once.

#include "desktop/app_core/core_state.h"

namespace wq {

inline void wake_workers(CoreState& core) {
  core.workers.wake.with([](WorkerWake& wake) {
    wake.download.send({});
    wake.transcribe.send({});
  });
}

}  // namespace wq
