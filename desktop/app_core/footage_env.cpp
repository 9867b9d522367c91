/*
 * Binds a footage download to the program's state. The callbacks inside the result keep references
 * to `events`, `core` and `slot`, so all three must outlive it. Progress goes out as a page event,
 * and with `replan` set the vod id is also passed to the player.
 */
#include "desktop/app_core/footage_env.h"

#include "core/store/paths.h"
#include "desktop/app_core/core_state.h"

namespace wq {

FootageDownloadEnv footage_download_env(EventSink& events, CoreState& core, FootageSlot& slot) {
  FootagePlaces places{core.paths.root, core.media.base_url, core.media.footage_token,
                       [&slot] { return slot.running(); }};
  return FootageDownloadEnv{std::move(places),
                            slot,
                            core.library.mutex,
                            core.library.value,
                            settings_path(core.paths.app_data_dir),
                            [&events, &core](const FootageProgress& progress, bool replan) {
                              events.emit("footage-progress", footage_progress_json(progress));
                              if (!replan) return;
                              // An unset hand-over is skipped; its check and its call happen
                              // inside the same `with`.
                              core.footage_into_player.with([&](auto& hand_over) {
                                if (hand_over) hand_over(progress.vod_id);
                              });
                            }};
}

}  // namespace wq
