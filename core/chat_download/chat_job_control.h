#pragma once
// How the rest of the program drives the chat job: the sending end of its
// wake channel (VOD ids, first in first out) and the slot of the VOD it is
// downloading, with that download's stop flag. Made at start-up and kept for
// the whole run.
//
// Thread-safe: each part has its own lock, held only for the one step; only
// `stop_and_wait` waits for a download, and its caller must hold no lock the
// job takes (the library's above all).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/base/channel.h"

namespace wq {

class ChatJobControl {
 public:
  // The wake channel's sending end, once the job runs.
  void set_wake(Sender<int64_t> sender) {
    std::lock_guard lock(wake_mutex_);
    wake_ = std::move(sender);
  }
  // Asks the job to download the VOD's chat (ignored while no job runs).
  void wake(int64_t vod_id) {
    std::lock_guard lock(wake_mutex_);
    if (wake_) wake_->send(vod_id);
  }
  // Stops the VOD's download if it is the one running; nothing otherwise.
  void stop(int64_t vod_id) {
    std::lock_guard lock(running_mutex_);
    if (running_ && running_->first == vod_id) running_->second->store(true);
  }

  // Stops the VOD's download, if it is the one running, and waits until the
  // job has let it go with its outcome recorded: what it stores after this
  // can't mix with a change to the VOD's chat made next.
  void stop_and_wait(int64_t vod_id) {
    std::unique_lock lock(running_mutex_);
    if (running_ && running_->first == vod_id) running_->second->store(true);
    ended_.wait(lock, [&] { return !running_ || running_->first != vod_id; });
  }

  // The job starts on a VOD: a fresh stop flag in the slot.
  std::shared_ptr<std::atomic<bool>> start_running(int64_t vod_id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(running_mutex_);
    running_.emplace(vod_id, flag);
    return flag;
  }
  void end_running() {
    {
      std::lock_guard lock(running_mutex_);
      running_.reset();
    }
    ended_.notify_all();
  }

 private:
  std::mutex wake_mutex_;
  std::optional<Sender<int64_t>> wake_;
  std::mutex running_mutex_;
  std::optional<std::pair<int64_t, std::shared_ptr<std::atomic<bool>>>> running_;
  std::condition_variable ended_;
};

inline void wake_chat_job(ChatJobControl& control, int64_t vod_id) {
  control.wake(vod_id);
}
inline void stop_chat_job(ChatJobControl& control, int64_t vod_id) {
  control.stop(vod_id);
}

}  // namespace wq
