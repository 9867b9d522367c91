// Transcription: the "download" and "transcribe" threads that carry every
// stretch from queued to done, and the commands that ask for, steer and redo
// transcription work.

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/clips/clip_content.h"
#include "core/storyboards/storyboard_files.h"
#include "core/transcription/worker_loop.h"
#include "core/vod_removal/erase_vod.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/subsystems/subsystem.h"
#include "desktop/transcription/job_list_commands.h"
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

// The job list runs before anything can queue work, so no notice is lost.
void start_job_list(App& app) {
  auto core = app.state.get<CoreState>();
  if (!core) return;
  auto [sender, notices] = make_channel<std::monostate>();
  core->jobs.notices.with([&](std::optional<Sender<std::monostate>>& installed) { installed = sender; });
  std::thread([core, events = &app.events, notices = std::move(notices)]() mutable {
    pthread_setname_np(pthread_self(), "job-list");
    job_list_emitter(*core, *events, std::move(notices));
  }).detach();
}

void erase_job_loop(std::shared_ptr<CoreState> core) {
  EraseContext context{
      core->library.mutex,
      core->library.value,
      *core->workers.shared,
      [core](int64_t vod_id) { JobBoard::started(core->jobs.erasing, vod_id); },
      [core](int64_t vod_id, double progress) { core->jobs.progress(core->jobs.erasing, vod_id, progress); },
      [core](int64_t vod_id) { unqueue_vod(core->jobs.storyboards, vod_id); },
      [core](int64_t vod_id) { core->jobs.storyboards.unqueue_and_stop(vod_id); }};
  for (;;) {
    auto [entry, stop] = core->jobs.erase.take_next_job();
    if (auto erased = erase_vod(context, entry.vod_id, entry.keep_row, *stop); !erased)
      std::fprintf(stderr, "erasing unused VOD %lld: %s\n", static_cast<long long>(entry.vod_id),
                   erased.error().text().c_str());
    core->jobs.erase.finish_job();
  }
}

// The sweep thread erases, one at a time, the VODs queued on the erase queue;
// at start that is every VOD no item uses. Queueing is open from start-up on.
Result<void> start_erase_queue(App& app) {
  auto core = app.state.get<CoreState>();
  if (!core) return {};
  core->jobs.erase.on_change.set_once([core] { core->jobs.notify(); });
  core->queue_erase.with([&](std::function<void(int64_t, bool)>& queue) {
    queue = [core](int64_t vod_id, bool keep_row) {
      core->jobs.erase.queue_job_unless_running({vod_id, keep_row});
    };
  });
  return {};
}

// The unused VODs are read on the thread itself, whose first erase can't
// begin before they are queued anyway.
void start_sweep(App& app) {
  auto core = app.state.get<CoreState>();
  if (!core) return;
  static std::atomic<bool> started = false;
  if (started.exchange(true)) return;
  std::thread([core] {
    pthread_setname_np(pthread_self(), "sweep");
    auto unused = [&] {
      std::lock_guard lock(core->library.mutex);
      return unused_vod_ids(core->library.value);
    }();
    if (!unused)
      std::fprintf(stderr, "erasing unused VODs: %s\n", unused.error().text().c_str());
    else
      for (int64_t vod_id : *unused) core->jobs.erase.queue_job_unless_running({vod_id, false});
    erase_job_loop(core);
  }).detach();
}

}  // namespace

extern const Subsystem transcription_subsystem = {
    .name = "transcription",
    .start_workers = start_transcription_threads,
    .create_state = start_job_list,
    .start_jobs = start_erase_queue,
    .after_show = start_sweep,
    .register_commands =
        [](CommandRegistry& registry) {
          register_transcription_commands(registry);
          register_job_list_commands(registry);
        },
};

}  // namespace wq
