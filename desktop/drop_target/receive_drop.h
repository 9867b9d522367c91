#pragma once
// Receiving the virtual files of one drop on the window: each file's part
// file is made at once (on the caller's thread, in the incoming folder),
// then a thread "dragndrop-fetch" reads them through GIO one after the
// other and takes each whole one in as a VOD. The page hears `received`
// "open" for the first file that became a VOD and "failed" with one
// sentence for each file that did not; a canceled receive says nothing.

#include <memory>
#include <vector>

#include "core/base/events.h"
#include "desktop/app_core/core_state.h"
#include "desktop/drop_target/dropped_data.h"

namespace wq {

struct VodLibraryState;

void receive_dropped_files(const std::shared_ptr<CoreState>& core,
                           const std::shared_ptr<VodLibraryState>& own, EventSink& events,
                           const std::vector<VirtualFile>& files);

}  // namespace wq
