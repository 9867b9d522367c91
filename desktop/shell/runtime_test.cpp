#include "desktop/shell/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

namespace wq {
namespace {

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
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

}  // namespace
}  // namespace wq
