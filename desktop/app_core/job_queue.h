#pragma once
// The queues of the long-lived job threads. Each thread waits on the wake
// counter of its own queue; work is added at the back and the counter bumped.
//
// The one form of a job thread's queue: use a `JobSlot` wherever queued work
// must be listed, reordered or taken back before it runs, or the running job
// stopped (clips, renders, erasing, videos, storyboards). Where one thread only
// hands values to another in order and nothing looks into the queue (wake-ups,
// lines, requests), use the channel of core/base/channel.h instead.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace wq {

// The entry a job thread is working on, with the flag that stops it.
struct RunningJob {
  int64_t id = 0;
  std::shared_ptr<std::atomic<bool>> stop;
};

// Entries begin with a 64-bit id; `Entry` carries the rest (for the erase
// queue: (id, whether to keep the files)).
template <typename Entry>
struct JobQueue {
  std::mutex mutex;
  std::condition_variable woken;
  std::deque<Entry> entries;
  std::optional<RunningJob> running;
  uint32_t wake = 0;
};

// A callback set once, called after work was added to a queue (the job list
// hears of it).
class JobNotifier {
 public:
  // Sets the callback unless one is set already.
  void set_once(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    if (!callback_) callback_ = std::move(callback);
  }
  void notify() const {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex_);
      callback = callback_;
    }
    if (callback) callback();
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> callback_;
};

// One per job thread that works through a queue; the thread starts at most
// once per run (`started` is swapped to true first).
template <typename Entry>
struct JobSlot {
  std::shared_ptr<JobQueue<Entry>> queue = std::make_shared<JobQueue<Entry>>();
  std::shared_ptr<JobNotifier> notifier = std::make_shared<JobNotifier>();
  std::atomic<bool> started = false;
};

}  // namespace wq
