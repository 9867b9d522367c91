#pragma once
// Keeps the cache clearing off files that running jobs use. The video and
// footage jobs write into the work folder and run the tools in the bin
// folder, both of which clearing deletes; each such job holds a pass while it
// runs. Clearing closes the gate (new passes wait until it opens again) and
// waits for the passes out to come back before it deletes anything; when
// they don't come back in time it opens the gate again and gives up.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wq {

class CacheGate {
 public:
  class Pass {
   public:
    explicit Pass(CacheGate& gate) : gate_(&gate) {}
    Pass(Pass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass() {
      if (gate_) gate_->leave();
    }

   private:
    CacheGate* gate_;
  };

  // A job's pass for the length of one job; waits while the cache is cleared.
  Pass enter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !closed_; });
    ++passes_;
    return Pass(*this);
  }

  // Closes the gate and waits up to `limit` for every pass to come back.
  // Answers false, with the gate open again, when some did not.
  bool close(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(mutex_);
    closed_ = true;
    if (changed_.wait_for(lock, limit, [this] { return passes_ == 0; })) return true;
    closed_ = false;
    changed_.notify_all();
    return false;
  }

  void open() {
    std::lock_guard lock(mutex_);
    closed_ = false;
    changed_.notify_all();
  }

 private:
  void leave() {
    std::lock_guard lock(mutex_);
    --passes_;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int passes_ = 0;
};

}  // namespace wq
