#include "desktop/startup/start_work.h"

#include <pthread.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/library_files/library_tidy.h"
#include "core/library_files/orphan_media.h"
#include "core/store/paths.h"
#include "core/vod_library/thumbnails.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/drop_target/drag_temp_dirs.h"
#include "desktop/media_server/media_server.h"
#include "desktop/shell/start_trace.h"
#include "desktop/subsystems/subsystem_table.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

// Steps that never fail the start: every error is ignored, and VODs that
// cannot be read only narrow what is tidied.
void tidy_library(App& app, const LibraryPaths& paths, LibraryDb& library) {
  auto vods = list_library_vods(library);
  std::optional<std::set<fs::path>> keep;
  if (vods) {
    std::set<fs::path> sources;
    for (const auto& vod : *vods)
      if (vod.source_path) sources.insert(*vod.source_path);
    keep = canonical_existing(sources);
  }
  clear_drag_temp_dirs(received_dir(paths.root), keep);
  clear_drag_temp_dirs(incoming_dir(paths.root), keep);
  if (!vods) return;
  std::set<int64_t> ids;
  for (const auto& vod : *vods) ids.insert(vod.id);
  delete_orphan_media(paths.root, ids);
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->tidy_library) subsystem->tidy_library(app, library, *vods);
  sweep_peaks(paths.root, ids);
  sweep_thumbs(paths.root, ids);
}

// The tidy over every VOD, on a thread of its own so that start-up goes on
// and the window is made meanwhile. From before any command can be called
// until it is done it holds the library's write lock and the page's read
// connection: a VOD added meanwhile would lose its files to the sweeps by
// VOD id, and the page would list the VODs without the details the tidy
// fills in. The window's first show waits for it as well, so no drop comes
// into the folders it clears (run_after_show). Answers once the thread holds
// both locks, with what becomes ready when the tidy is done.
std::shared_future<void> start_library_tidy(App& app, std::shared_ptr<CoreState> core) {
  std::promise<void> locks_held;
  std::future<void> held = locks_held.get_future();
  std::promise<void> done;
  std::shared_future<void> tidied = done.get_future().share();
  std::thread([&app, core, locks_held = std::move(locks_held), done = std::move(done)]() mutable {
    pthread_setname_np(pthread_self(), "library-tidy");
    {
      std::lock_guard writing(core->library.mutex);
      std::lock_guard reading(core->reader.mutex);
      locks_held.set_value();
      tidy_library(app, core->paths, core->library.value);
      start_trace("library tidied");
    }
    done.set_value();
  }).detach();
  held.wait();
  return tidied;
}

// On a connection of its own, like the workers' connections.
Result<void> queue_interrupted_work_again(const LibraryPaths& paths) {
  auto connection = open_library(paths);
  if (!connection) return fail(connection.error());
  return reset_interrupted_stretches(*connection);
}

std::vector<MediaRoute> media_routes() {
  std::vector<MediaRoute> routes;
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->media_route) routes.push_back(subsystem->media_route);
  return routes;
}

}  // namespace

Result<void> start_work(App& app, const LibraryPaths& paths, LibraryDb library) {
  remove_scratch(paths.root);
  start_trace("scratch removed");

  auto reader = open_library_reader(paths);
  if (!reader) return fail(reader.error());
  auto search_reader = open_library_reader(paths);
  if (!search_reader) return fail(search_reader.error());
  if (auto reset = queue_interrupted_work_again(paths); !reset) return fail(reset.error());
  start_trace("readers opened, interrupted work queued again");

  auto [download_wake, download_wakes] = make_channel<std::monostate>();
  auto [transcribe_wake, transcribe_wakes] = make_channel<std::monostate>();
  auto workers = std::make_shared<WorkerState>();
  WorkerWakeReceivers wakes{std::move(download_wakes), std::move(transcribe_wakes),
                            WorkerWake{download_wake, transcribe_wake}, workers};
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->start_workers) subsystem->start_workers(app, wakes);
  start_trace("workers started");

  auto media = MediaServer::start(&app, media_routes());
  if (!media) return fail(media.error());
  app.media_server = std::move(*media);

  auto state =
      std::make_shared<CoreState>(paths, std::move(library), std::move(*reader), std::move(*search_reader));
  state->workers.wake.value = WorkerWake{download_wake, transcribe_wake};
  state->workers.shared = workers;
  state->media = MediaAddress{app.media_server->base_url(), app.media_server->media_token(),
                              app.media_server->footage_token()};
  app.state.manage(state);
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->create_state) subsystem->create_state(app);
  start_trace("state made");

  // Release the workers: from here on they may take work.
  state->workers.release();

  for (const Subsystem* subsystem : subsystems()) {
    if (!subsystem->start_jobs) continue;
    if (auto started = subsystem->start_jobs(app); !started) return fail(started.error());
    start_trace(std::string(subsystem->name) + " jobs started");
  }
  app.library_tidied = start_library_tidy(app, state);
  start_trace("library tidy started");
  return {};
}

}  // namespace wq
