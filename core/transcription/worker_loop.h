#pragma once
// The loop of the two long-lived transcription threads. The "download" thread
// takes queued stretches and gets their audio onto the disk, keeping at most
// two stretches ready ahead of the "transcribe" thread, which runs the worker
// on ready ones. Each sleeps on its own wake channel when there is nothing to
// do, wakes the other after every stretch, and ends when every sender of its
// channel is gone.

#include <filesystem>
#include <memory>
#include <variant>

#include "core/base/channel.h"
#include "core/base/events.h"
#include "core/store/library_db.h"
#include "core/transcription/transcription_plan.h"
#include "core/transcription/worker_state.h"

namespace wq {

enum class WorkerRole { download, transcribe };

struct WorkerThreadContext {
  WorkerRole role = WorkerRole::download;
  LibraryDb db;  // the thread's own read-write connection
  std::shared_ptr<WorkerState> state;
  Receiver<std::monostate> wakes;
  Sender<std::monostate> other;  // wakes the other thread
  EventSink* events = nullptr;
  std::filesystem::path program;  // the workers lie beside it
  CardFreeMemory card = first_card_free_mib;
};

// Runs until the thread's wake channel has no sender left.
void transcription_worker_loop(WorkerThreadContext context);

// One pass of the loop: takes a stretch and works it to its end. False when
// there was nothing to take.
bool run_worker_pass(WorkerThreadContext& context);

}  // namespace wq
