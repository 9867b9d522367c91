/*
 * Handles the GPU add-on's status, install, cancel and removal for the page. The commands share
 * the gpu_busy mark in the setup state: install hands the marks to start_gpu_install, while
 * removal takes the mark itself and keeps it until its work is over. Removal also holds the
 * transcription workers, so that no library file is deleted under a running stretch.
 */
#include "desktop/setup/gpu_commands.h"

#include "core/setup/gpu_pack_install.h"
#include "core/setup/gpu_status.h"
#include "core/tools/tool_location.h"
#include "core/vods/stretch_rows.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/app_core/worker_hold.h"
#include "desktop/setup/setup_state.h"

namespace wq {

namespace {

constexpr const char* kTranscriptionRunsMessage =
    "Wait for the current transcription to finish, or pause it, first.";

// Refuses while a worker is on a stretch that runs (or is about to run) on
// the add-on's libraries; a stretch only downloading its audio doesn't.
Result<void> check_no_transcription(CoreState& core, const std::vector<int64_t>& stretches) {
  return core.library.with([&](LibraryDb& db) -> Result<void> {
    for (int64_t id : stretches) {
      auto stretch = get_stretch(db, id);
      if (!stretch) return fail(std::move(stretch.error()));
      // ready counts as busy because such a stretch is about to be transcribed. An id whose row is
      // gone gives an empty value and is passed over.
      if (*stretch &&
          ((*stretch)->status == VodStatus::ready || (*stretch)->status == VodStatus::transcribing))
        return fail(kTranscriptionRunsMessage);
    }
    return {};
  });
}

}  // namespace

void register_gpu_commands(CommandRegistry& registry) {
  registry.add("gpu_status", [](CommandContext& context) -> Result<Answer> {
    // The core state isn't used further; asking for it makes the command fail while no library is
    // open.
    if (auto core = context.state<CoreState>(); !core) return fail(core.error());
    auto state = context.state<SetupState>();
    if (!state) return fail(state.error());
    const SetupState& setup = **state;
    auto card = on_blocking_pool(context, [] { return query_gpus(); });
    const bool worker = sidecar_exe("wrenquill-worker-cuda").has_value();
    return Answer::of(gpu_status_json(gpu_status(setup.root, setup.sources(), setup.marks, card, worker)));
  });
  registry.add("install_gpu_pack", [](CommandContext& context) -> Result<Answer> {
    auto state = context.state<SetupState>();
    if (!state) return fail(state.error());
    SetupState& setup = **state;
    if (auto started =
            start_gpu_install({setup.root, setup.sources(), nullptr}, context.events(), setup.marks);
        !started)
      return fail(started.error());
    return Answer::null();
  });
  registry.add("cancel_gpu_install", [](CommandContext& context) -> Result<Answer> {
    auto state = context.state<SetupState>();
    if (!state) return fail(state.error());
    cancel_gpu_install((*state)->marks);
    return Answer::null();
  });
  registry.add("remove_gpu_pack", [](CommandContext& context) -> Result<Answer> {
    auto core = context.state<CoreState>();
    if (!core) return fail(core.error());
    auto state = context.state<SetupState>();
    if (!state) return fail(state.error());
    SetupState& setup = **state;
    // take_mark gives the mark's former value, so anything but mark_free means other work has it.
    // The MarkHold comes after this check, so a refused removal doesn't free a mark it didn't get.
    if (take_mark(setup.marks.gpu_busy, mark_maintaining) != mark_free)
      return fail(kGpuStillDownloadingMessage);
    MarkHold mark(setup.marks.gpu_busy);
    auto removed = on_blocking_pool(context, [&]() -> Result<void> {
      // Hold first, then look: the stretches checked are those the hold found, and the hold lasts
      // until the files are gone or an error returns.
      WorkerHold hold(**core, false);
      if (auto idle = check_no_transcription(**core, hold.stretches_at_hold()); !idle) return idle;
      return remove_gpu_pack_files(setup.root);
    });
    if (!removed) return fail(std::move(removed.error()));
    return Answer::null();
  });
}

}  // namespace wq
