#pragma once
// Files another application hands to the program by starting it with their
// paths (a file manager's "open with"): the running instance takes them in
// as local VODs where they lie, as the page's "add video files" does, and the
// page is told to open the first one.

#include <memory>
#include <string>
#include <vector>

#include "core/base/events.h"
#include "desktop/app_core/core_state.h"

namespace wq {

struct VodLibraryState;

// Blocks while FFmpeg reads each file: run it off the main thread. Each file
// that becomes a VOD is announced as after any add; the first is sent to the
// page to open with the `received` event, and each refused file with one
// sentence.
void take_in_handed_files(const std::shared_ptr<CoreState>& core, VodLibraryState& own, EventSink& events,
                          const std::vector<std::string>& files);

}  // namespace wq
