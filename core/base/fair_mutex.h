#pragma once
// A mutual-exclusion lock taken in the order it was asked for: when it is
// released while others wait, it passes straight to the one that has waited
// longest. A plain mutex lets a thread that arrives just then take it first,
// and a waiter woken too late goes back to the end of the line, so under a
// steady stream of lockers one of them can wait for thousands of turns; with
// this lock each waits for those before it only.
//
// Slower than a plain mutex under contention (every hand-over wakes a
// thread), so it is for locks that many callers of different pages share.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace wq {

class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void lock() {
    std::unique_lock guard(mutex_);
    if (!held_) {
      held_ = true;
      return;
    }
    Waiter me;
    waiting_.push_back(&me);
    me.turn.wait(guard, [&] { return me.granted; });
  }

  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }

  // How many wait for it (for tests).
  std::size_t waiting() {
    std::lock_guard guard(mutex_);
    return waiting_.size();
  }

  void unlock() {
    std::lock_guard guard(mutex_);
    if (waiting_.empty()) {
      held_ = false;
      return;
    }
    // Still held: it passes to the longest waiter.
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    next->granted = true;
    next->turn.notify_one();
  }

 private:
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
  };
  std::mutex mutex_;
  bool held_ = false;
  std::deque<Waiter*> waiting_;
};

}  // namespace wq
