// The job queue's rules for adding, moving, reordering and stopping entries,
// and its change callback.

#include "core/base/job_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace wq {
namespace {

// Front to back, without the running entry, which the snapshot gives separately.
std::vector<int64_t> waiting(const WorkQueue<int64_t>& queue) {
  return queue.snapshot().second;
}

TEST(JobQueueTest, AddsOnceUnlessRunningAndBringsToTheFront) {
  WorkQueue<int64_t> queue;
  int changes = 0;
  queue.on_change.set_once([&] { ++changes; });
  queue.queue_job(1);
  queue.queue_job(1);
  queue.queue_job_once(1);
  queue.queue_job_unless_running(2);
  queue.queue_job_unless_running(2);
  EXPECT_EQ(waiting(queue), (std::vector<int64_t>{1, 1, 2}));
  // Both plain adds and the first add of 2 count; the two refused adds return before the callback.
  EXPECT_EQ(changes, 3);

  // Only the first of two waiting 1s moves.
  queue.queue_job(3);
  queue.queue_job_first(1);
  EXPECT_EQ(waiting(queue), (std::vector<int64_t>{1, 1, 2, 3}));
  queue.queue_job_first(3);
  EXPECT_EQ(waiting(queue), (std::vector<int64_t>{3, 1, 1, 2}));

  // Returns at once because entries wait; on an empty queue this call would block the test's only
  // thread.
  auto taken = queue.take_next_job();
  EXPECT_EQ(taken.entry, 3);
  changes = 0;
  queue.queue_job_first(3);  // runs, not stopping: nothing
  queue.queue_job_unless_running(3);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(queue.stop_running(3));
  queue.queue_job_first(3);  // stopping: it may run again
  EXPECT_EQ(waiting(queue), (std::vector<int64_t>{3, 1, 1, 2}));
  EXPECT_EQ(queue.remove_waiting(1), (std::vector<int64_t>{1, 1}));
  queue.finish_job();
  EXPECT_EQ(queue.snapshot().first, std::nullopt);
}

TEST(JobQueueTest, WithdrawAllTakesBackTheWaitingAndStopsTheRun) {
  WorkQueue<int64_t> queue;
  for (int64_t id : {1, 2, 3}) queue.queue_job(id);
  auto taken = queue.take_next_job();
  // 1 no longer waits, but it runs with its stop flag unset.
  EXPECT_TRUE(queue.wanted(1));
  EXPECT_EQ(queue.withdraw_all(), (std::vector<int64_t>{2, 3}));
  EXPECT_TRUE(taken.stop->load());
  EXPECT_FALSE(queue.wanted(1)) << "a stopping run is no longer wanted";
  EXPECT_FALSE(queue.wanted(2));
  // The set flag is enough to let 1 in again, though finish_job has not been called.
  EXPECT_TRUE(queue.queue_job_unless_running(1));
}

TEST(JobQueueTest, ReorderMovesOnlyTheNamedWaitingEntries) {
  WorkQueue<int64_t> queue;
  for (int64_t id : {1, 2, 3}) queue.queue_job(id);
  int changes = 0;
  queue.on_change.set_once([&] { ++changes; });
  // 3 and 1 hold places 0 and 2, so 3 goes to place 0, 1 to place 2, and 2 keeps place 1.
  EXPECT_TRUE(queue.reorder({3, 1}));
  EXPECT_EQ(waiting(queue), (std::vector<int64_t>{3, 2, 1}));
  EXPECT_FALSE(queue.reorder({3, 1}));
  EXPECT_FALSE(queue.reorder({}));
  EXPECT_FALSE(queue.reorder({9}));
  EXPECT_EQ(changes, 1);
}

TEST(JobQueueTest, WaitWhileRunningStopsTheRunAndWaitsForItsEnd) {
  WorkQueue<int64_t> queue;
  // Nothing runs, so the answer comes before the deadline is looked at, even with a limit of zero.
  EXPECT_TRUE(queue.wait_while_running(5, std::chrono::milliseconds(0)));
  queue.queue_job(5);
  std::thread job([&] {
    auto taken = queue.take_next_job();
    while (!taken.stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.finish_job();
  });
  while (!queue.snapshot().first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The run must have begun by now: with 5 still waiting this would return true without setting
  // the flag, and the join would never end.
  EXPECT_TRUE(queue.wait_while_running(5, std::chrono::seconds(10)));
  job.join();

  queue.queue_job(6);
  auto taken = queue.take_next_job();
  // Nobody finishes 6, so the limit passes, yet its flag stays set.
  EXPECT_FALSE(queue.wait_while_running(6, std::chrono::milliseconds(20)));
  EXPECT_TRUE(taken.stop->load());
}

}  // namespace
}  // namespace wq
