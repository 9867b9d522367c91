#include "desktop/shell/runtime.h"

#include <pthread.h>

#include <cstdio>
#include <system_error>

namespace wq {

namespace {

thread_local Runtime* current_worker_of = nullptr;

void name_thread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

Runtime::Runtime(Options options) : options_(options) {
  if (options_.workers == 0) options_.workers = 1;
  if (options_.max_workers < options_.workers) options_.max_workers = options_.workers;
  if (options_.max_blocking == 0) options_.max_blocking = 1;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < options_.workers; ++i) start_worker_locked();
}

Runtime::~Runtime() {
  std::list<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_ready_.notify_all();
    jobs_ready_.notify_all();
  }
  // Threads may start stand-ins until they see `stopping_`; collect until none
  // is left.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    for (auto& thread : threads)
      if (thread.joinable()) thread.join();
    threads.clear();
  }
}

// Threads that ended are joined the next time a thread starts, so stand-ins
// and idle blocking threads that come and go leave nothing behind.
void Runtime::reap_finished_locked() {
  for (auto id : finished_) {
    for (auto it = threads_.begin(); it != threads_.end(); ++it) {
      if (it->get_id() == id) {
        it->join();
        threads_.erase(it);
        break;
      }
    }
  }
  finished_.clear();
}

void Runtime::finish_thread_locked() {
  finished_.push_back(std::this_thread::get_id());
}

void Runtime::start_worker_locked() {
  reap_finished_locked();
  try {
    threads_.emplace_back([this] { worker_loop(); });
    ++workers_;
  } catch (const std::system_error& error) {
    // With no thread to spare the runtime keeps the workers it has.
    std::fprintf(stderr, "runtime: can't start a worker: %s\n", error.what());
  }
}

void Runtime::start_blocking_locked() {
  reap_finished_locked();
  try {
    threads_.emplace_back([this] { blocking_loop(); });
    ++blocking_threads_;
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "runtime: can't start a blocking thread: %s\n", error.what());
  }
}

void Runtime::spawn(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  tasks_ready_.notify_one();
}

void Runtime::submit_blocking(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_blocking_ < jobs_.size() && blocking_threads_ < options_.max_blocking) start_blocking_locked();
  if (blocking_threads_ == 0) {
    // No thread could be started at all: do the work here rather than never.
    auto orphan = std::move(jobs_.back());
    jobs_.pop_back();
    lock.unlock();
    orphan();
    return;
  }
  jobs_ready_.notify_one();
}

void Runtime::worker_loop() {
  name_thread("runtime");
  current_worker_of = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    tasks_ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
    if (stopping_ && tasks_.empty()) break;
    // A stand-in started for a waiting task ends once the free workers are
    // back at their target and nothing is queued.
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task that throws must not take its worker down with it.
    }
    task = nullptr;
    lock.lock();
    if (tasks_.empty() && workers_ - waiting_workers_ > options_.workers) break;
  }
  --workers_;
  if (!stopping_) finish_thread_locked();
  current_worker_of = nullptr;
}

void Runtime::blocking_loop() {
  name_thread("blocking");
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_blocking_;
    bool woke =
        jobs_ready_.wait_for(lock, options_.blocking_keep_alive, [&] { return stopping_ || !jobs_.empty(); });
    --idle_blocking_;
    if (jobs_.empty() && (stopping_ || !woke)) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();  // a packaged task: exceptions travel to the waiting caller
    job = nullptr;
    lock.lock();
  }
  --blocking_threads_;
  if (!stopping_) finish_thread_locked();
}

Runtime::WaitGuard::WaitGuard(Runtime& runtime) : runtime_(runtime), counted_(current_worker_of == &runtime) {
  if (!counted_) return;
  std::lock_guard lock(runtime_.mutex_);
  ++runtime_.waiting_workers_;
  if (!runtime_.stopping_ && runtime_.workers_ - runtime_.waiting_workers_ < runtime_.options_.workers &&
      runtime_.workers_ < runtime_.options_.max_workers)
    runtime_.start_worker_locked();
}

Runtime::WaitGuard::~WaitGuard() {
  if (!counted_) return;
  std::lock_guard lock(runtime_.mutex_);
  --runtime_.waiting_workers_;
}

std::size_t Runtime::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

std::size_t Runtime::blocking_thread_count() const {
  std::lock_guard lock(mutex_);
  return blocking_threads_;
}

}  // namespace wq
