#pragma once
// Posting work to the main thread: the thread that runs the GLib main loop of
// the default main context (the GTK loop with a window, a plain GMainLoop
// without one). Work that must not run concurrently with the window's events
// (main-thread commands, window calls) goes through here.
//
// Posting uses g_main_context_invoke on the default context: from the thread
// that owns the context the work runs at once; while the loop runs on the main
// thread, other threads' work is queued there and runs between its events.
// Before any loop runs, the work runs on the calling thread.

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace wq {

// Queues `work` for the main thread and returns at once.
void post_to_main(std::function<void()> work);

// Whether the calling thread owns the default main context (is the loop's
// thread while the loop runs).
bool on_main_thread();

// Runs `work` on the main thread and waits for its value. Safe to call from
// the main thread itself (runs inline). An exception thrown by `work` is
// rethrown in the caller.
template <typename F>
auto run_on_main(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return std::forward<F>(work)();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  std::future<R> result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace wq
