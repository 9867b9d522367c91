#pragma once
// Where the running program finds footage: the library's folder, the media
// server's address for the growing file, and the download in progress.

#include <memory>

#include "core/footage/footage_lookup.h"

namespace wq {

struct CoreState;
class FootageSlot;

// `slot` may be null: no download is running.
FootagePlaces footage_places(const CoreState& core, std::shared_ptr<FootageSlot> slot);

}  // namespace wq
