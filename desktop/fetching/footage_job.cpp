/*
 * Runs the endless loop that takes footage requests from the queue, downloads them one at a time
 * and emits a `footage` event after each. A second thread sweeps the folder on a timer, through
 * the same `tidy_footage` that the loop and the clear command call. The queue, slot and core state
 * must be in the managed state before the job starts.
 */
#include "desktop/fetching/footage_job.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "core/base/events.h"
#include "core/base/number_text.h"
#include "core/footage/footage_tidy.h"
#include "core/settings/settings.h"
#include "core/store/paths.h"
#include "desktop/app_core/cache_gate.h"
#include "desktop/app_core/core_state.h"
#include "desktop/fetching/footage_queue.h"
#include "desktop/shell/managed_state.h"

namespace wq {
namespace {

void run_footage_job(EventSink& events, std::shared_ptr<CoreState> core, std::shared_ptr<FootageSlot> slot,
                     std::shared_ptr<FootageQueue> queue) {
  pthread_setname_np(pthread_self(), "footage");
  tidy_footage(*core, false);
  // Sleeps before its first sweep because the job has just done one. Its own shared pointer keeps
  // the core state alive for as long as the thread loops.
  std::thread([core] {
    pthread_setname_np(pthread_self(), "footage-tidy");
    for (;;) {
      std::this_thread::sleep_for(std::chrono::minutes(10));
      tidy_footage(*core, false);
    }
  }).detach();

  const FootageDownloadEnv env = footage_download_env(events, *core, *slot);
  for (;;) {
    auto [request, cancel] = queue->take();
    // The download runs the bin folder's tools, which the cache clearing
    // deletes: it waits for this run to end.
    std::optional<CacheGate::Pass> pass(core->cache_gate.enter());
    // `cancel` comes with the request from the queue, so dropping a VOD there can stop a download
    // already under way.
    auto fetched =
        fetch_footage(env, request.vod_id, request.from, request.to, std::nullopt, *cancel, nullptr);
    // Given back before the sweep and the event, so that cache clearing waits for the download
    // alone.
    pass.reset();
    queue->finished();
    tidy_footage(*core, false);
    nlohmann::ordered_json error = nullptr;
    // A cancelled fetch leaves `error` null, so the page gets the same event as after a success
    // and nothing is logged.
    if (!fetched && !fetched.error().is_canceled()) {
      error = fetched.error().text();
      std::fprintf(stderr, "footage of %lld at %s: %s\n", static_cast<long long>(request.vod_id),
                   shortest_decimal(request.from).c_str(), fetched.error().text().c_str());
    }
    events.emit("footage", nlohmann::ordered_json{{"vod_id", request.vod_id}, {"error", error}});
  }
}

}  // namespace

void tidy_footage(CoreState& core, bool clear_all) {
  // The ranges in use are passed on even with `clear_all`: an edit playing 350 to 400 keeps the
  // file for 300 to 600.
  std::vector<FootageInUse> in_use =
      core.library.with([](LibraryDb& library) { return footage_in_use(library); });
  sweep_footage(footage_dir(core.paths.root), in_use, clear_all);
}

Result<void> start_footage_job(ManagedState& state, EventSink& events) {
  auto core = state.get<CoreState>();
  auto slot = state.get<FootageSlot>();
  auto queue = state.get<FootageQueue>();
  if (!core || !slot || !queue) return fail("the footage job needs the library");
  try {
    // The detached thread shares ownership of the three states but holds `events` by reference, so
    // the sink must outlive it.
    std::thread([&events, core, slot, queue] { run_footage_job(events, core, slot, queue); }).detach();
  } catch (const std::system_error& error) {
    return fail(Error(error.what()).context("start the footage thread"));
  }
  return {};
}

}  // namespace wq
