#pragma once
// A few threads of their own for one kind of slow work (emote pictures from
// outside hosts), so that work waiting on a slow peer takes no more threads
// than these and leaves the runtime's blocking pool to everything else. Jobs
// wait their turn first in, first out once every thread is busy. Threads
// start as jobs come, up to the pool's size, and stay.
//
// Thread-safe. Dropping the pool doesn't wait for a job that runs: its
// threads are detached and end once the pool is gone and the jobs left
// (which must own what they use) are done.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace wq {

class WorkPool {
 public:
  // `name` names the threads (at most 15 bytes are kept).
  WorkPool(std::size_t threads, std::string name);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void submit(std::function<void()> job);
  // Jobs waiting for a thread (a figure for tests and diagnostics).
  std::size_t waiting() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;
    std::size_t running = 0;
    bool closed = false;
  };
  static void run(std::shared_ptr<Shared> shared, std::string name);

  std::size_t size_;
  std::string name_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace wq
