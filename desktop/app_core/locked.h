#pragma once
// A value behind its own mutual-exclusion lock: take `mutex` for every use of
// `value`. `Mutex` is std::mutex, or FairMutex for a lock that many pages'
// calls share.

#include <mutex>

namespace wq {

template <typename T, typename Mutex = std::mutex>
struct Locked {
  Locked() = default;
  explicit Locked(T initial) : value(std::move(initial)) {}

  mutable Mutex mutex;
  T value{};

  // Runs `use` on the value with the lock held and gives back its result.
  template <typename F>
  auto with(F&& use) -> decltype(use(value)) {
    std::lock_guard lock(mutex);
    return use(value);
  }
};

}  // namespace wq
