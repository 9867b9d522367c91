#include "desktop/chat/chat_job_thread.h"

#include <thread>

#include "core/chat_download/chat_job.h"

namespace wq {

void start_chat_job_thread(const std::shared_ptr<CoreState>& core, EventSink& events,
                           const ChatNetwork& network) {
  auto [sender, wakes] = make_channel<int64_t>();
  core->chat_job.set_wake(std::move(sender));
  ChatJobContext context{
      {core->library.mutex, core->library.value}, core->chat_job, events, core->paths.root, network};
  // The core state is kept alive by the thread for as long as it runs.
  std::thread([core, context, wakes = std::move(wakes)]() mutable {
    chat_job(context, std::move(wakes));
  }).detach();
}

}  // namespace wq
