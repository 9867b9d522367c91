#pragma once
// The surroundings a footage download runs in within the program: the
// library root and write connection, the media server's address, the
// download slot, the settings file, and the page's `footage-progress`
// events. The footage, video and clips jobs all fetch through it.

#include "core/base/events.h"
#include "core/footage/footage_download.h"

namespace wq {

struct CoreState;

FootageDownloadEnv footage_download_env(EventSink& events, CoreState& core, FootageSlot& slot);

}  // namespace wq
