#include "desktop/http/thread_stacks.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace wq {
namespace {

// Stacks kept unused beyond this many are given back to the system.
constexpr std::size_t kKeptStacks = 256;

std::size_t guard_bytes() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

class StackCache {
 public:
  // The low end of a stack of kThreadStackBytes, or none when the system
  // has no memory for one.
  void* take() {
    {
      std::lock_guard lock(mutex_);
      reap();
      if (!free_.empty()) {
        void* stack = free_.back();
        free_.pop_back();
        return stack;
      }
    }
    void* mapping = ::mmap(nullptr, guard_bytes() + kThreadStackBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    if (::mprotect(mapping, guard_bytes(), PROT_NONE) != 0) {
      ::munmap(mapping, guard_bytes() + kThreadStackBytes);
      return nullptr;
    }
    return static_cast<char*>(mapping) + guard_bytes();
  }

  // A stack whose thread never started.
  void give_back(void* stack) {
    std::lock_guard lock(mutex_);
    keep(stack);
  }

  // Called by a thread as its body's last act: its stack is free once the
  // thread is joined.
  void finished(pthread_t thread, void* stack) {
    std::lock_guard lock(mutex_);
    finished_.push_back({thread, stack});
  }

 private:
  struct Finished {
    pthread_t thread;
    void* stack;
  };

  // Joins the finished threads that have ended (without waiting for those
  // still on their way out) and keeps their stacks.
  void reap() {
    std::erase_if(finished_, [this](const Finished& each) {
      if (::pthread_tryjoin_np(each.thread, nullptr) != 0) return false;
      keep(each.stack);
      return true;
    });
  }

  void keep(void* stack) {
    if (free_.size() < kKeptStacks) {
      free_.push_back(stack);
      return;
    }
    ::munmap(static_cast<char*>(stack) - guard_bytes(), guard_bytes() + kThreadStackBytes);
  }

  std::mutex mutex_;
  std::vector<void*> free_;
  std::vector<Finished> finished_;
};

StackCache& stack_cache() {
  static StackCache* const cache = new StackCache();
  return *cache;
}

struct Launch {
  void* (*body)(void*);
  void* argument;
  void* stack;
};

void* run_launch(void* raw) {
  const Launch launch = *static_cast<Launch*>(raw);
  delete static_cast<Launch*>(raw);
  void* result = launch.body(launch.argument);
  stack_cache().finished(::pthread_self(), launch.stack);
  return result;
}

// Threads waiting for a body beyond this many end, as do those that have
// waited this long: enough for a page's bursts of requests, few enough to
// cost nothing when idle.
constexpr std::size_t kWaitingThreads = 64;
constexpr auto kThreadWait = std::chrono::seconds(20);

struct Job {
  void (*body)(void*);
  void* argument;
};

class KeptThreads {
 public:
  bool run(Job job) {
    if (hand_on(job)) {
      // Woken after the lock is let go, so that the thread doesn't wake only
      // to wait for the lock, and waking it costs one call instead of two.
      wake_.notify_one();
      return true;
    }
    auto first = std::make_unique<Job>(job);
    if (!start_thread_on_kept_stack(&KeptThreads::thread_main, first.get())) return false;
    (void)first.release();
    return true;
  }

 private:
  static void* thread_main(void* raw);

  // Every job handed on has a waiting thread of its own.
  bool hand_on(Job job) {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= waiting_) return false;
    jobs_.push_back(job);
    return true;
  }

  std::optional<Job> next_job() {
    std::unique_lock lock(mutex_);
    if (waiting_ >= kWaitingThreads) return std::nullopt;
    ++waiting_;
    // A thread leaves only with a job, or when none waits: no job handed
    // on is ever left without a thread.
    const bool got = wake_.wait_for(lock, kThreadWait, [this] { return !jobs_.empty(); });
    --waiting_;
    if (!got) return std::nullopt;
    Job job = jobs_.front();
    jobs_.pop_front();
    return job;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t waiting_ = 0;
  std::deque<Job> jobs_;
};

KeptThreads& kept_threads() {
  static KeptThreads* const threads = new KeptThreads();
  return *threads;
}

void* KeptThreads::thread_main(void* raw) {
  Job job = *static_cast<Job*>(raw);
  delete static_cast<Job*>(raw);
  for (;;) {
    job.body(job.argument);
    auto next = kept_threads().next_job();
    if (!next) return nullptr;
    job = *next;
  }
}

}  // namespace

bool run_on_kept_thread(void (*body)(void*), void* argument) {
  return kept_threads().run({body, argument});
}

bool start_thread_on_kept_stack(void* (*body)(void*), void* argument) {
  void* stack = stack_cache().take();
  if (!stack) return false;
  auto launch = std::make_unique<Launch>(Launch{body, argument, stack});
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    stack_cache().give_back(stack);
    return false;
  }
  ::pthread_attr_setstack(&attributes, stack, kThreadStackBytes);
  pthread_t thread;
  const int started = ::pthread_create(&thread, &attributes, run_launch, launch.get());
  ::pthread_attr_destroy(&attributes);
  if (started != 0) {
    stack_cache().give_back(stack);
    return false;
  }
  (void)launch.release();
  return true;
}

}  // namespace wq
