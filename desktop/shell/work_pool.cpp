#include "desktop/shell/work_pool.h"

#include <pthread.h>

#include <cstdio>
#include <system_error>
#include <thread>

namespace wq {

WorkPool::WorkPool(std::size_t threads, std::string name)
    : size_(threads == 0 ? 1 : threads), name_(std::move(name)), shared_(std::make_shared<Shared>()) {}

WorkPool::~WorkPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->ready.notify_all();
}

void WorkPool::submit(std::function<void()> job) {
  std::unique_lock lock(shared_->mutex);
  shared_->jobs.push_back(std::move(job));
  // An idle thread counts as idle until it wakes and takes a job, so each
  // waiting job needs one of its own: a second job given before the woken
  // thread took the first would otherwise wait behind it.
  if (shared_->jobs.size() <= shared_->idle || shared_->running >= size_) {
    shared_->ready.notify_one();
    return;
  }
  try {
    std::thread(run, shared_, name_).detach();
    ++shared_->running;
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s: can't start a thread: %s\n", name_.c_str(), error.what());
    // The threads there are take the job in turn; with none it runs here.
    if (shared_->running > 0) return;
    auto alone = std::move(shared_->jobs.back());
    shared_->jobs.pop_back();
    lock.unlock();
    alone();
  }
}

std::size_t WorkPool::waiting() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->jobs.size();
}

void WorkPool::run(std::shared_ptr<Shared> shared, std::string name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->jobs.empty()) {
      if (shared->closed) break;
      ++shared->idle;
      shared->ready.wait(lock, [&] { return !shared->jobs.empty() || shared->closed; });
      --shared->idle;
      continue;
    }
    auto job = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
  --shared->running;
}

}  // namespace wq
