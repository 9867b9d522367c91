/*
 * Turns a player's callbacks into a list that tests can inspect or wait on. The installed closure
 * takes a snapshot of the player and hands it to `record`, which appends under the mutex and wakes
 * the threads in `wait_for`.
 */
#include "player/recording_listener.h"

#include <algorithm>

#include "player/clock.h"

namespace wq {

std::shared_ptr<RecordingListener> RecordingListener::attach(const std::shared_ptr<PlayerState>& state) {
  auto recorder = std::make_shared<RecordingListener>();
  std::weak_ptr<PlayerState> weak = state;
  // The closure shares ownership of the recorder, so recording goes on even if the caller drops
  // the returned pointer.
  set_listener(*state, [recorder, weak](PlayerEvent event) {
    PlayerRecord entry{.event = event, .at = std::chrono::steady_clock::now()};
    // The player calls its listener from its own threads, which hold it alive.
    if (const auto player = weak.lock()) {
      // The player is read before `record` takes the mutex, so no player call runs under the
      // recorder's lock.
      entry.shown = shown_time(*player);
      if (const FrameRef frame = latest_frame(*player)) entry.frame_id = frame->id;
    }
    recorder->record(entry);
  });
  return recorder;
}

void RecordingListener::record(PlayerRecord entry) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back(entry);
  }
  changed_.notify_all();
}

std::vector<PlayerRecord> RecordingListener::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::size_t RecordingListener::count(PlayerEvent event) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      records_.begin(), records_.end(), [&](const PlayerRecord& entry) { return entry.event == event; }));
}

bool RecordingListener::wait_for(const std::function<bool(const std::vector<PlayerRecord>&)>& condition,
                                 std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so records already present count.
  return changed_.wait_for(lock, limit, [&] { return condition(records_); });
}

void RecordingListener::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
}

}  // namespace wq
