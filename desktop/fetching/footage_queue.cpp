/*
 * Passes footage requests from callers to one consuming job: request() appends and notifies,
 * take() blocks for the oldest and marks it as under way until finished(), and drop() reaches a
 * VOD's requests in both states.
 */
#include "desktop/fetching/footage_queue.h"

#include <algorithm>

namespace wq {

void FootageQueue::request(const std::vector<FootageRequest>& requests) {
  {
    std::lock_guard lock(mutex_);
    for (const FootageRequest& request : requests)
      if (std::ranges::find(queued_, request) == queued_.end()) queued_.push_back(request);
  }
  woken_.notify_one();
}

void FootageQueue::drop(std::int64_t vod_id) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(queued_, [vod_id](const FootageRequest& request) { return request.vod_id == vod_id; });
  }
  std::lock_guard lock(current_mutex_);
  if (current_ && current_->vod_id == vod_id) current_->cancel->store(true);
}

std::pair<FootageRequest, std::shared_ptr<std::atomic<bool>>> FootageQueue::take() {
  std::unique_lock lock(mutex_);
  woken_.wait(lock, [this] { return !queued_.empty(); });
  FootageRequest request = queued_.front();
  queued_.pop_front();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // Locked while the queue's lock is still held, so drop() finds a request either queued or under
  // way, never between the two.
  std::lock_guard current(current_mutex_);
  current_ = Current{request.vod_id, cancel};
  return {request, cancel};
}

void FootageQueue::finished() {
  std::lock_guard lock(current_mutex_);
  current_.reset();
}

}  // namespace wq
