/*
 * Runs a GLib loop on its own thread, which the constructor waits for and the destructor stops and
 * joins.
 */
#include "desktop/shell/testing/main_loop_thread.h"

#include "desktop/shell/main_thread.h"

namespace wq::testing {

MainLoopThread::MainLoopThread() {
  std::promise<void> running;
  auto ready = running.get_future();
  loop_ = g_main_loop_new(nullptr, FALSE);
  thread_ = std::thread([this, &running] {
    loop_id_ = std::this_thread::get_id();
    // Signals once the loop owns the default context.
    g_idle_add(
        [](gpointer data) -> gboolean {
          static_cast<std::promise<void>*>(data)->set_value();
          return G_SOURCE_REMOVE;
        },
        &running);
    g_main_loop_run(loop_);
  });
  // Waiting here also means `loop_id_` is written before a caller can read it through id().
  ready.get();
}

MainLoopThread::~MainLoopThread() {
  post_to_main([loop = loop_] { g_main_loop_quit(loop); });
  thread_.join();
  g_main_loop_unref(loop_);
}

}  // namespace wq::testing
