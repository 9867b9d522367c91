#pragma once
// The asynchronous runtime that task commands run on: a small pool of worker
// threads ("runtime") for the tasks themselves, and a separate blocking pool
// ("blocking") for their longer work (library reads, files, child processes,
// network).
//
// A task hands work to the blocking pool with `run_blocking` and waits for it.
// While it waits, the runtime starts a stand-in worker, so the other tasks
// never queue behind a task that is waiting on slow work: the number of
// workers free to take tasks stays at its target. Stand-ins end again once
// they find nothing to do.
//
// Thread-safe. The destructor stops taking tasks and joins every thread, so
// tasks must not outlive it with work that never ends.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "desktop/shell/work_pool.h"

namespace wq {

class Runtime {
 public:
  struct Options {
    std::size_t workers = 4;
    std::size_t max_workers = 256;
    std::size_t max_blocking = 64;
    std::chrono::milliseconds blocking_keep_alive{10000};
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread. An exception that escapes it is dropped
  // (callers that must answer wrap their own work).
  void spawn(std::function<void()> task);

  // Runs `work` on the blocking pool and waits for its value; an exception
  // thrown by `work` is rethrown here. Called from a task, it keeps the
  // runtime's free workers at their target while it waits.
  template <typename F>
  auto run_blocking(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    std::future<R> result = task->get_future();
    submit_blocking([task] { (*task)(); });
    WaitGuard waiting(*this);
    return result.get();
  }

  // Runs `work` on a pool of its own and waits for its value, as
  // `run_blocking` waits: work that may wait long on a slow peer takes none
  // of the blocking pool's threads.
  template <typename F>
  auto run_on(WorkPool& pool, F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    std::future<R> result = task->get_future();
    pool.submit([task] { (*task)(); });
    WaitGuard waiting(*this);
    return result.get();
  }

  // Figures for tests and diagnostics.
  std::size_t worker_count() const;
  std::size_t blocking_thread_count() const;

 private:
  // Marks the calling worker as waiting for the length of a blocking call.
  class WaitGuard {
   public:
    explicit WaitGuard(Runtime& runtime);
    ~WaitGuard();

   private:
    Runtime& runtime_;
    bool counted_;
  };

  void submit_blocking(std::function<void()> job);
  void worker_loop();
  void blocking_loop();
  void start_worker_locked();
  void start_blocking_locked();
  void reap_finished_locked();
  void finish_thread_locked();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable tasks_ready_;
  std::condition_variable jobs_ready_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t workers_ = 0;
  std::size_t waiting_workers_ = 0;
  std::size_t blocking_threads_ = 0;
  std::size_t idle_blocking_ = 0;
  bool stopping_ = false;
};

}  // namespace wq
