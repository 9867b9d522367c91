/*
 * Gathers the places footage is found in; the callback asks the slot afresh on each call and
 * shares its ownership, and a null slot reads as no running download.
 */
#include "desktop/app_core/footage_places.h"

#include "core/footage/footage_download.h"
#include "desktop/app_core/core_state.h"

namespace wq {

FootagePlaces footage_places(const CoreState& core, std::shared_ptr<FootageSlot> slot) {
  return FootagePlaces{
      core.paths.root, core.media.base_url, core.media.footage_token,
      [slot]() -> std::optional<RunningFootage> { return slot ? slot->running() : std::nullopt; }};
}

}  // namespace wq
