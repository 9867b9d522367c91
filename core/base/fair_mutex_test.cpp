#include "core/base/fair_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace wq {
namespace {

TEST(FairMutex, PassesToWaitersInTheOrderTheyAsked) {
  FairMutex lock;
  lock.lock();
  EXPECT_FALSE(lock.try_lock());
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 8; ++i) {
    waiters.emplace_back([&, i] {
      lock.lock();
      {
        std::lock_guard guard(order_mutex);
        order.push_back(i);
      }
      lock.unlock();
    });
    // Each asks only once the one before it waits.
    while (lock.waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  lock.unlock();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST(FairMutex, AThreadThatKeepsTakingItDoesntStarveAnother) {
  FairMutex lock;
  std::atomic<bool> stop{false};
  std::atomic<long> turns{0};
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; ++i)
    busy.emplace_back([&] {
      while (!stop) {
        std::lock_guard guard(lock);
        ++turns;
      }
    });
  while (turns.load() < 1000) std::this_thread::yield();
  // While four threads take it in a tight loop, another gets it after only
  // the turns of those already waiting.
  long before = turns.load();
  {
    std::lock_guard guard(lock);
    EXPECT_LT(turns.load() - before, 100);
  }
  stop = true;
  for (auto& thread : busy) thread.join();
}

}  // namespace
}  // namespace wq
