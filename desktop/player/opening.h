#pragma once
// Opening a document in the player: the player of a VOD (its own file, or
// its footage with black gaps while the footage still grows) and the one
// sequence every opening goes through, which settles races with closings
// and other openings through the slot's `open_count`.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/base/error.h"
#include "core/footage/footage_lookup.h"
#include "desktop/app_core/footage_places.h"
#include "desktop/commands/command.h"
#include "desktop/player/open_player.h"
#include "desktop/shell/runtime.h"

namespace wq {

struct CoreState;

// A new player of the VOD, paused at `at`: its own file when the library
// has one, else (sites other than Twitch, YouTube, Kick and local files) its
// footage over its whole duration, holding at gaps. Runs FFmpeg's probe and
// starts threads: for the blocking pool.
Result<PlayerHandle> open_vod_player(CoreState& core, const FootagePlaces& places, std::int64_t vod_id,
                                     double at = 0);

// The opening sequence of `doc`: keeps the open player when it shows `doc`,
// else makes one at `at` with `make` (on the blocking pool) and installs it
// unless an opening or a closing came after this one; then seeks the kept
// player to `at`, plays or pauses it, sends `player-time` and answers the
// `PlayerStatus` {fps, duration, status}.
using PlayerMaker = std::function<Result<PlayerHandle>(double at)>;
Result<nlohmann::ordered_json> open_document(CommandContext& context, const PlayerWorld& world, Doc doc,
                                             double at, bool play, const PlayerMaker& make);

// Runs `work` on the runtime's blocking pool (directly without a runtime).
template <typename F>
auto on_blocking_pool(CommandContext& context, F&& work) {
  if (context.env().runtime == nullptr) return work();
  return context.runtime().run_blocking(std::forward<F>(work));
}

}  // namespace wq
