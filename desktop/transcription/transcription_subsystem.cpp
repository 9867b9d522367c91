// Transcription: the "download" and "transcribe" threads that carry every
// stretch from queued to done, and the commands that ask for, steer and redo
// transcription work.

#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/transcription/worker_loop.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/subsystems/subsystem.h"
#include "desktop/transcription/transcription_commands.h"

namespace wq {

namespace {

std::filesystem::path running_program() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

// Each thread works on a connection of its own; a thread whose connection
// cannot open is not started (its queue then waits for the next run).
void start_worker_thread(App& app, WorkerRole role, Receiver<std::monostate> wakes,
                         Sender<std::monostate> other, const std::shared_ptr<WorkerState>& shared) {
  const char* name = role == WorkerRole::download ? "download" : "transcribe";
  auto db = open_library(*app.paths);
  if (!db) {
    std::fprintf(stderr, "%s: %s\n", name, db.error().text().c_str());
    return;
  }
  WorkerThreadContext context{role,        std::move(*db),   shared, std::move(wakes), std::move(other),
                              &app.events, running_program()};
  std::thread([name, context = std::move(context)]() mutable {
    pthread_setname_np(pthread_self(), name);
    transcription_worker_loop(std::move(context));
  }).detach();
}

void start_transcription_threads(App& app, WorkerWakeReceivers& wakes) {
  if (!app.paths) return;
  start_worker_thread(app, WorkerRole::download, std::move(wakes.download), wakes.senders.transcribe,
                      wakes.shared);
  start_worker_thread(app, WorkerRole::transcribe, std::move(wakes.transcribe), wakes.senders.download,
                      wakes.shared);
}

}  // namespace

extern const Subsystem transcription_subsystem = {
    .name = "transcription",
    .start_workers = start_transcription_threads,
    .register_commands = register_transcription_commands,
};

}  // namespace wq
