#pragma once
// Starting the chat job's thread on the core state: its wake channel's
// sending end goes into the core state's chat job control, and the thread
// works on the library's write connection. Detached: the job never holds up
// the exit, which takes the write lock for good.

#include <memory>

#include "core/base/events.h"
#include "core/chat_download/chat_download.h"
#include "desktop/app_core/core_state.h"

namespace wq {

void start_chat_job_thread(const std::shared_ptr<CoreState>& core, EventSink& events,
                           const ChatNetwork& network = {});

}  // namespace wq
