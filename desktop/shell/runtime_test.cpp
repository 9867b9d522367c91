#include "desktop/shell/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/testing/proc_scan.h"

namespace wq {
namespace {

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// The scheduler's state letter of one of this process's threads ('S' while
// it sleeps, as on a condition variable), none once it is gone.
char thread_state(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return '\0';
  return text[close + 2];
}

TEST(Runtime, RunsTasksOnWorkersAndBlockingWorkOnItsOwnPool) {
  Runtime runtime(Runtime::Options{.workers = 2});
  std::promise<std::pair<std::string, std::string>> names;
  runtime.spawn([&] {
    std::string task = thread_name();
    std::string blocking = runtime.run_blocking([] { return thread_name(); });
    names.set_value({task, blocking});
  });
  auto [task, blocking] = names.get_future().get();
  EXPECT_EQ(task, "runtime");
  EXPECT_EQ(blocking, "blocking");
}

TEST(Runtime, BlockingWorkPassesValuesAndExceptionsBack) {
  Runtime runtime(Runtime::Options{.workers = 1});
  EXPECT_EQ(runtime.run_blocking([] { return 42; }), 42);
  EXPECT_THROW(runtime.run_blocking([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(Runtime, ATaskWaitingOnBlockingWorkDoesNotHoldUpOtherTasks) {
  // One worker only: while the first task waits for its blocking work, the
  // second task must still run, and the blocking work is released by it.
  Runtime runtime(Runtime::Options{.workers = 1});
  std::promise<void> release;
  std::once_flag released;
  std::atomic<bool> released_by_task{false};
  auto release_once = [&](bool by_task) {
    std::call_once(released, [&] {
      released_by_task = by_task;
      release.set_value();
    });
  };
  auto waiting = release.get_future().share();
  std::promise<void> first_done;
  auto finished = first_done.get_future();
  runtime.spawn([&] {
    runtime.run_blocking([&] { waiting.wait(); });
    first_done.set_value();
  });
  runtime.spawn([&] { release_once(true); });
  // The bound only turns a stuck runtime into a failure; the work is then
  // released from here, so the runtime can still stop.
  const bool in_time = finished.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  if (!in_time) release_once(false);
  finished.wait();
  EXPECT_TRUE(in_time);
  EXPECT_TRUE(released_by_task) << "the second task ran only after the first one's blocking work";
}

TEST(Runtime, AThrowingTaskLeavesTheWorkersServing) {
  Runtime runtime(Runtime::Options{.workers = 1});
  runtime.spawn([] { throw std::runtime_error("task failed"); });
  std::promise<int> later;
  runtime.spawn([&] { later.set_value(7); });
  EXPECT_EQ(later.get_future().get(), 7);
}

TEST(Runtime, ManyTasksAllFinish) {
  std::atomic<int> done{0};
  {
    Runtime runtime(Runtime::Options{.workers = 3, .max_blocking = 4});
    for (int i = 0; i < 200; ++i) runtime.spawn([&] { done += runtime.run_blocking([] { return 1; }); });
  }  // the destructor lets queued tasks finish
  EXPECT_EQ(done, 200);
}

// A pool of two: two jobs run at once on its own named threads, the rest
// wait their turn; a task waiting on one keeps the runtime's workers free; a
// pool dropped while a job runs doesn't wait for it.
TEST(WorkPool, RunsAtMostItsSizeAndIsDroppedWithoutWaiting) {
  Runtime runtime(Runtime::Options{.workers = 1});
  auto pool = std::make_unique<WorkPool>(2, "pictures");
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  auto mutex = std::make_shared<std::mutex>();
  auto began = std::make_shared<std::vector<int>>();
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  for (int job = 0; job < 5; ++job)
    pool->submit([=, &running, &most, &done] {
      {
        std::lock_guard lock(*mutex);
        began->push_back(job);
      }
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      gate.wait();
      --running;
      ++done;
    });
  ASSERT_TRUE(testing::eventually([&] { return running.load() == 2 && pool->waiting() == 3; }));
  {
    std::lock_guard lock(*mutex);
    EXPECT_EQ(std::set<int>(began->begin(), began->end()), (std::set<int>{0, 1}));
  }

  // A task waiting on the pool leaves the runtime's one worker to others.
  std::promise<std::string> named;
  runtime.spawn([&] { named.set_value(runtime.run_on(*pool, [] { return thread_name(); })); });
  std::promise<void> other;
  runtime.spawn([&] { other.set_value(); });
  other.get_future().get();

  open.set_value();
  EXPECT_EQ(named.get_future().get(), "pictures");
  ASSERT_TRUE(testing::eventually([&] { return done.load() == 5; }));
  EXPECT_EQ(most.load(), 2);

  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  pool->submit([held, ended] {
    held.wait();
    *ended = true;
  });
  pool.reset();  // returns with the job still running
  EXPECT_FALSE(ended->load());
  release.set_value();
  EXPECT_TRUE(testing::eventually([&] { return ended->load(); }));
}

// A pool whose one thread waits idle for work and that may start another:
// two jobs given at once both run, the first holding its thread. A woken
// thread counts as idle until it takes its job, so the second job must not
// be left to that same thread (a picture trickling for a minute held the
// one behind it). The race is short, so it is tried in several rounds.
TEST(WorkPool, JobsGivenAtOnceToAnIdleThreadStartAnother) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    WorkPool pool(2, "idle-pool");
    std::promise<pid_t> first;
    pool.submit([&] { first.set_value(::gettid()); });
    const pid_t tid = first.get_future().get();
    ASSERT_TRUE(testing::eventually([&] { return thread_state(tid) == 'S'; }));

    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    // Jobs own what they touch: a job left waiting may run after this round.
    auto holder_began = std::make_shared<std::atomic<bool>>(false);
    auto second_ran = std::make_shared<std::atomic<bool>>(false);
    pool.submit([holder_began, gate] {
      *holder_began = true;
      gate.wait();
    });
    pool.submit([second_ran] { *second_ran = true; });
    const bool both = testing::eventually([&] { return holder_began->load() && second_ran->load(); },
                                          std::chrono::seconds(20));
    open.set_value();
    ASSERT_TRUE(both);
    ASSERT_TRUE(testing::eventually([&] { return pool.waiting() == 0; }));
  }
}

}  // namespace
}  // namespace wq
