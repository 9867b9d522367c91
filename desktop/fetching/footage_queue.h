#pragma once
// The player's footage requests, fetched one after another by the "footage"
// job thread, and the fetch under way with its cancel flag. Lock order: the
// queue's lock, then the current fetch's lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/footage/edit_footage.h"

namespace wq {

class FootageQueue {
 public:
  // Appends each request not already queued (compared exactly) and wakes
  // the job.
  void request(const std::vector<FootageRequest>& requests);
  // Takes back the VOD's queued requests and cancels its fetch under way.
  void drop(std::int64_t vod_id);

  // The job's side: waits for the first request and records it, with a new
  // cancel flag, as the fetch under way.
  std::pair<FootageRequest, std::shared_ptr<std::atomic<bool>>> take();
  void finished();

 private:
  struct Current {
    std::int64_t vod_id = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  std::mutex mutex_;
  std::condition_variable woken_;
  std::deque<FootageRequest> queued_;
  std::mutex current_mutex_;
  std::optional<Current> current_;
};

}  // namespace wq
