/*
 * Hands out a shared mutex per VOD and tracks background tasks by their futures.
 */
#include "desktop/vod_library/vod_library_state.h"

#include <chrono>

namespace wq {

std::shared_ptr<std::mutex> PeaksLocks::of(int64_t vod_id) {
  std::lock_guard lock(mutex_);
  // The map holds weak pointers, so a mutex lasts only while a caller keeps it.
  std::erase_if(locks_, [](const auto& item) { return item.second.expired(); });
  auto& slot = locks_[vod_id];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

void BackgroundWork::start(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [](const std::future<void>& item) {
    // A zero wait only polls; erasing an unfinished async future would block here.
    return item.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  running_.push_back(std::async(std::launch::async, std::move(work)));
}

BackgroundWork::~BackgroundWork() {
  std::lock_guard lock(mutex_);
  for (auto& item : running_) item.wait();
}

}  // namespace wq
