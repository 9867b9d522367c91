#pragma once
// Keeping an open VOD player current without reopening it: its footage plan
// built again as footage grows, and the VOD's own file given to it once the
// file is there. Both change the player in place (threads, play state and
// position stay) and do nothing for a player that shows anything else.

#include <cstdint>
#include <filesystem>

#include "core/footage/footage_lookup.h"
#include "desktop/player/open_player.h"
#include "player/timeline.h"

namespace wq {

struct CoreState;

// A player that shows the VOD from footage (it holds at gaps) plays `file`
// instead, one piece of `duration` seconds, from where it is. The file is
// probed first, without the slot's lock: for the caller's thread.
void switch_player_to_file(PlayerSlot& slot, std::int64_t vod_id, const std::filesystem::path& file,
                           double duration);

// The VOD's plan from its footage alone over `duration`: footage where there
// is some, black in the gaps.
Plan footage_plan(const FootagePlaces& places, LibraryDb& library, std::int64_t vod_id, double duration);

// The open player of a VOD without a video file of its own gets the plan of
// its footage now present, when that plan changed. The library's write lock
// and the slot's lock are never held together.
void footage_into_player(PlayerSlot& slot, CoreState& core, const FootagePlaces& places, std::int64_t vod_id);

}  // namespace wq
