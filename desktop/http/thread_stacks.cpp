#include "desktop/http/thread_stacks.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <mutex>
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

}  // namespace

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
