#include "desktop/vod_library/removing_commands.h"

#include <memory>
#include <mutex>

#include "core/clip_keeping/keep_vod_clips.h"
#include "core/clips/clip_removal.h"
#include "core/clips/revision_check.h"
#include "core/history/change_history.h"
#include "core/store/row_reader.h"
#include "core/transcription/worker_state.h"
#include "core/vod_removal/erase_vod.h"
#include "core/vod_removal/vod_removal.h"
#include "core/vods/vod_rows.h"
#include "desktop/app_core/clip_changes.h"
#include "desktop/app_core/core_state.h"
#include "desktop/app_core/db_blocking.h"
#include "desktop/app_core/footage_env.h"
#include "desktop/commands/registry.h"

namespace wq {

namespace {

Result<Answer> delete_vod(CommandContext& context) {
  auto found = context.state<CoreState>();
  if (!found) return fail(found.error());
  CoreState& core = **found;
  const int64_t vod_id = context.args().get<int64_t>("id");
  const bool delete_video = context.args().optional<bool>("deleteVideo").value_or(false);
  const bool anyway = context.args().optional<bool>("anyway").value_or(false);

  if (delete_video && !anyway) {
    // The stretches that edits and clips play become media of their own
    // first; when that fails the page hears why, and nothing is removed.
    auto slot = context.state<FootageSlot>();
    const std::shared_ptr<FootageSlot> footage_slot = slot ? *slot : std::make_shared<FootageSlot>();
    auto kept = on_blocking_pool(context, [&] {
      return keep_vod_clips(footage_download_env(context.events(), core, *footage_slot), vod_id);
    });
    if (!kept) return Answer::of(kept.error().text());
  }

  core.stop_vod_fetching.with([&](std::function<void(int64_t)>& stop) {
    if (stop) stop(vod_id);
  });
  stop_chat_job(core.chat_job, vod_id);
  // The clips job leaves the VOD's clips alone while it goes.
  core.jobs.deleting_vods.with([&](std::set<int64_t>& ids) { ids.insert(vod_id); });
  auto unlisted = [&]() -> Result<std::vector<RemovedClip>> {
    // The running list's lock before the write lock, as every command takes them.
    std::lock_guard running(core.workers.shared->mutex);
    std::lock_guard lock(core.library.mutex);
    LibraryDb& db = core.library.value;
    WQ_TRY(auto bar_clips, in_model_transaction(db, [&]() -> Result<std::vector<RemovedClip>> {
             WQ_TRY(auto removals, vod_bar_removals(db, vod_id));
             WQ_CHECK(unlist_vod(db, vod_id));
             return removals;
           }));
    interrupt_vod(*core.workers.shared, vod_id, InterruptLevel::pause);
    return bar_clips;
  }();
  core.jobs.deleting_vods.with([&](std::set<int64_t>& ids) { ids.erase(vod_id); });
  if (!unlisted) return fail(std::move(unlisted.error()));
  // Its bar went with its whole clip: the clips' files and pictures go now.
  for (const RemovedClip& removed : *unlisted) finish_clip_removal(core, context.events(), removed);
  forget_history(core.history, Doc{Doc::Kind::vod, vod_id});

  bool erased = false;
  if (delete_video) {
    WQ_CHECK(on_blocking_pool(context, [&core, vod_id] {
      return delete_vod_text_rows(core.library.mutex, core.library.value, vod_id);
    }));
    std::lock_guard running(core.workers.shared->mutex);
    std::lock_guard lock(core.library.mutex);
    // A transcription still stopping keeps its files until the erase, which waits for it.
    if (interrupt_vod(*core.workers.shared, vod_id, InterruptLevel::pause).empty()) {
      WQ_CHECK(erase_vod_files(core.library.value, vod_id, false,
                               [&core](int64_t id) { core.jobs.storyboards.unqueue_and_stop(id); }));
      erased = true;
    }
  }
  if (!erased) {
    auto pieces = core.library.with([&](LibraryDb& db) { return vod_piece_count(db, vod_id); });
    if (!pieces) return fail(pieces.error());
    if (*pieces <= 0)
      core.queue_erase.with([&](std::function<void(int64_t, bool)>& queue) {
        if (queue) queue(vod_id, true);
      });
  }
  context.events().emit("vod-removed", vod_id);
  return Answer::null();
}

}  // namespace

void register_removing_commands(CommandRegistry& registry) {
  registry.add("delete_vod", delete_vod);
}

}  // namespace wq
