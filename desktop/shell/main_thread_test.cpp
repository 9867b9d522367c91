#include "desktop/shell/main_thread.h"

#include "desktop/shell/testing/main_loop_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace wq {
namespace {

using testing::MainLoopThread;

TEST(MainThread, WorkRunsOnTheLoopThreadAndHandsBackItsValue) {
  MainLoopThread main;
  EXPECT_FALSE(on_main_thread());
  auto [where, inside] = run_on_main([] { return std::pair(std::this_thread::get_id(), on_main_thread()); });
  EXPECT_EQ(where, main.id());
  EXPECT_TRUE(inside);
  // Posting from the main thread itself runs inline rather than deadlocking.
  EXPECT_EQ(run_on_main([] { return run_on_main([] { return 5; }); }), 5);
  EXPECT_THROW(run_on_main([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(MainThread, PostedWorkRunsInOrder) {
  MainLoopThread main;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) post_to_main([&order, i] { order.push_back(i); });
  run_on_main([] {});
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainThread, WorkPostedBeforeTheLoopWaitsForIt) {
  // No loop owns the default context yet: the work must wait in the queue,
  // not run on the posting thread.
  std::thread::id ran_on;
  post_to_main([&ran_on] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::thread::id());
  MainLoopThread main;
  run_on_main([] {});
  EXPECT_EQ(ran_on, main.id());
}

TEST(MainThread, AClosedQueueRefusesWaitingAndNewWork) {
  bool ran = false;
  int refusals = 0;
  post_to_main([&ran] { ran = true; }, [&refusals] { ++refusals; });
  close_main_queue();
  post_to_main([&ran] { ran = true; }, [&refusals] { ++refusals; });
  EXPECT_EQ(refusals, 2);
  {
    MainLoopThread main;  // the stale source of the first work finds it settled
    EXPECT_THROW(run_on_main([] { return 1; }), MainQueueClosed);
    reopen_main_queue();
    EXPECT_EQ(run_on_main([] { return 2; }), 2);
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace wq
