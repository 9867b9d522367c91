#include "desktop/vod_library/vod_library_state.h"

namespace wq {

std::shared_ptr<std::mutex> PeaksLocks::of(int64_t vod_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(locks_, [](const auto& item) { return item.second.expired(); });
  auto& slot = locks_[vod_id];
  auto held = slot.lock();
  if (!held) {
    held = std::make_shared<std::mutex>();
    slot = held;
  }
  return held;
}

}  // namespace wq
