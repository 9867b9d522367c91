#include "desktop/shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace wq {
namespace {

// Runs a GLib main loop on a thread of its own, as the program's main thread
// does, for the length of a test.
class MainLoopThread {
 public:
  MainLoopThread() {
    std::promise<void> running;
    auto ready = running.get_future();
    thread_ = std::thread([this, &running] {
      loop_ = g_main_loop_new(nullptr, FALSE);
      // Signal once the loop owns the context.
      g_idle_add(
          [](gpointer data) -> gboolean {
            static_cast<std::promise<void>*>(data)->set_value();
            return G_SOURCE_REMOVE;
          },
          &running);
      loop_id_ = std::this_thread::get_id();
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    });
    ready.get();
  }
  ~MainLoopThread() {
    post_to_main([this] { g_main_loop_quit(loop_); });
    thread_.join();
  }
  std::thread::id id() const { return loop_id_; }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::thread::id loop_id_;
};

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

}  // namespace
}  // namespace wq
