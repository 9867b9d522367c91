/*
 * Carries out upkeep the page asks for: updating yt-dlp, listing missing clip codecs, measuring
 * folders and clearing the cache. The slow parts run on the blocking pool. Update and clearing
 * take busy marks first and refuse when other setup work has them; clearing also stops the workers
 * and the jobs behind the cache gate before it deletes a file.
 */
#include "desktop/setup/upkeep_commands.h"

#include <chrono>
#include <optional>

#include "core/net/http_agent.h"
#include "core/renders/clip_encoders.h"
#include "core/setup/cache_folders.h"
#include "core/setup/ytdlp_update.h"
#include "core/store/paths.h"
#include "core/vods/stretch_steps.h"
#include "core/vods/vod_events.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/app_core/worker_hold.h"
#include "desktop/setup/setup_state.h"

namespace wq {

namespace {

constexpr const char* kWaitForDownloadMessage = "Wait for the current download to finish first.";
constexpr const char* kStillRunningMessage = "Something was still running. Try again in a moment.";
// Applies to each wait on its own: the workers and then the gate can take 15 seconds apiece, 30 in
// all.
constexpr auto kSettleLimit = std::chrono::seconds(15);

// Deletes the cache folders while the transcription workers and the video
// and footage jobs are held, then forgets the extracted audio they held.
Result<void> clear_cache_held(CoreState& core) {
  WorkerHold hold(core, true);
  if (!hold.wait_until_idle(kSettleLimit)) return fail(kStillRunningMessage);
  if (!core.cache_gate.close(kSettleLimit)) return fail(kStillRunningMessage);
  // Built once the gate is closed, so a refused close doesn't lead to an open. Being declared
  // after hold, it is destroyed first: the gate opens, then the workers go on, on error returns
  // too.
  struct Reopen {
    CacheGate& gate;
    ~Reopen() { gate.open(); }
  } reopen{core.cache_gate};
  if (auto deleted = delete_cache_folders(core.paths); !deleted) return deleted;
  // The rows change after the files are gone; when deletion fails, they stay as they were.
  return core.library.with([](LibraryDb& db) { return forget_extracted_audio(db); });
}

Result<void> send_every_vod(CoreState& core, EventSink& events) {
  return core.library.with([&](LibraryDb& db) -> Result<void> {
    auto vods = list_library_vods(db);
    if (!vods) return fail(std::move(vods.error()));
    for (const VodRecord& vod : *vods) emit_vod(events, vod);
    return {};
  });
}

}  // namespace

void register_upkeep_commands(CommandRegistry& registry) {
  registry.add("update_yt_dlp", [](CommandContext& context) -> Result<Answer> {
    auto setup = context.state<SetupState>();
    if (!setup) return fail(setup.error());
    SetupState& state = **setup;
    if (take_mark(state.marks.setup_busy, mark_maintaining) != mark_free)
      return fail(kSetupStillDownloadingMessage);
    // Keeps the mark through the update and frees it on both returns below.
    MarkHold hold(state.marks.setup_busy);
    auto updated = on_blocking_pool(context, [&] {
      return update_ytdlp_files(shared_agent(), state.sources(), bin_dir(state.root), context.events());
    });
    if (!updated) return fail(std::move(updated.error()));
    return Answer::of(*updated);
  });
  registry.add("missing_clip_codecs", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    const auto bin = bin_dir((*core)->paths.root);
    return Answer::of(
        missing_clip_codecs_json(on_blocking_pool(context, [&] { return find_missing_clip_codecs(bin); })));
  });
  registry.add("media_size", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    const auto root = (*core)->paths.root;
    return Answer::of(on_blocking_pool(context, [&] { return media_size(root); }));
  });
  registry.add("cache_size", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    const auto root = (*core)->paths.root;
    return Answer::of(on_blocking_pool(context, [&] { return cache_size(root); }));
  });
  registry.add("clear_cache", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    auto setup = context.state<SetupState>();
    if (!setup) return fail(setup.error());
    WorkMarks& marks = (*setup)->marks;
    // Both marks are tried before the answer is decided. Say setup is free and the add-on is
    // installing: setup_taken is true and gpu_taken false, so setup_hold frees the setup mark on
    // return, and no hold is made for the gpu mark, which belongs to the install.
    const bool setup_taken = take_mark(marks.setup_busy, mark_maintaining) == mark_free;
    const bool gpu_taken = take_mark(marks.gpu_busy, mark_maintaining) == mark_free;
    std::optional<MarkHold> setup_hold, gpu_hold;
    if (setup_taken) setup_hold.emplace(marks.setup_busy);
    if (gpu_taken) gpu_hold.emplace(marks.gpu_busy);
    if (!setup_taken || !gpu_taken) return fail(kWaitForDownloadMessage);
    CoreState& state = **core;
    if (auto cleared = on_blocking_pool(context, [&] { return clear_cache_held(state); }); !cleared)
      return fail(std::move(cleared.error()));
    // Sent after the clearing, so the page gets rows that no longer name extracted audio. Both
    // marks are still held, as their holds last until the handler returns.
    if (auto sent = send_every_vod(state, context.events()); !sent) return fail(std::move(sent.error()));
    return Answer::null();
  });
}

}  // namespace wq
