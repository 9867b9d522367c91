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
  std::atomic<bool> stop{false}, asking{false};
  std::atomic<long> turns{0}, all_in_line_at{-1};
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; ++i)
    busy.emplace_back([&] {
      while (!stop) {
        std::lock_guard guard(lock);
        ++turns;
        // Once another thread asks, the holder waits until it and the three
        // other busy threads all stand in line, so no busy machine can let
        // turns pass between the ask and the place in line.
        if (asking && all_in_line_at < 0) {
          while (asking && lock.waiting() < 4) std::this_thread::yield();
          all_in_line_at = turns.load();
        }
      }
    });
  while (turns.load() < 1000) std::this_thread::yield();
  // While four threads take it in a tight loop, another gets it after only
  // the turns of those already waiting (three at most). It may also find
  // the lock free for a moment, and then waits for no turn at all.
  asking = true;
  {
    std::lock_guard guard(lock);
    asking = false;
    if (all_in_line_at >= 0) {
      EXPECT_LE(turns.load() - all_in_line_at.load(), 3);
    }
  }
  stop = true;
  for (auto& thread : busy) thread.join();
}

}  // namespace
}  // namespace wq
