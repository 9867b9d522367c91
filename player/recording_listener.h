#pragma once
// A listener that writes down everything a player tells it, for tests and
// the test-only commands: each event with the monotonic time it came, the
// player's shown time and the id of its latest frame at that moment.
//
// It holds the player only weakly, so the player's own reference to its
// listener makes no cycle. Safe to read from any thread while it records.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "player/player_state.h"

namespace wq {

struct PlayerRecord {
  PlayerEvent event = PlayerEvent::frame;
  SteadyTime at{};
  std::optional<double> shown{};
  std::optional<std::uint64_t> frame_id{};  // the latest frame's
};

class RecordingListener {
 public:
  // Installs a new recorder as the player's listener.
  static std::shared_ptr<RecordingListener> attach(const std::shared_ptr<PlayerState>& state);

  std::vector<PlayerRecord> records() const;
  std::size_t count(PlayerEvent event) const;
  // Waits until `condition` holds over the records, at most `limit`; answers
  // whether it held. `condition` runs under the recorder's lock and must not
  // call the recorder.
  bool wait_for(const std::function<bool(const std::vector<PlayerRecord>&)>& condition,
                std::chrono::milliseconds limit) const;
  void clear();

 private:
  void record(PlayerRecord entry);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<PlayerRecord> records_;
};

}  // namespace wq
