#pragma once
// Posting work to the main thread: the thread that runs the GLib main loop of
// the default main context (the GTK loop with a window, a plain GMainLoop
// without one). Work that must not run concurrently with the window's events
// (main-thread commands, window calls) goes through here.
//
// Posted work always waits in the loop's queue and runs between its events,
// never on the posting thread: before the loop runs it waits for the loop,
// and once the loop has ended (the exit sequence runs) the queue is closed:
// new work is refused, and work still waiting is refused too, so nothing
// posted runs beside the exit sequence.

#include <functional>
#include <future>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace wq {

// Queues `work` for the main thread and returns at once. When the queue is
// closed, or closes before `work` ran, `refused` runs instead (on the calling
// or the closing thread) and `work` never runs.
void post_to_main(std::function<void()> work, std::function<void()> refused = {});

// Marks the calling thread as the main thread; the shell does this once, when
// it is made, before any loop runs.
void mark_main_thread();

// Whether the calling thread is the main thread: the one marked, or, before
// any was marked, the one that owns the default main context.
bool on_main_thread();

// Closes the queue (the loop has ended): every work still waiting is refused.
// Called on the main thread by the shell.
void close_main_queue();
// Opens it again, for tests that run several loops in one process.
void reopen_main_queue();

// What run_on_main throws when the queue refused its work.
struct MainQueueClosed : std::runtime_error {
  MainQueueClosed() : std::runtime_error("the program is closing") {}
};

// Runs `work` on the main thread and waits for its value. Safe to call from
// the main thread itself (runs inline). An exception thrown by `work` is
// rethrown in the caller; a closed queue throws MainQueueClosed.
template <typename F>
auto run_on_main(F&& work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return std::forward<F>(work)();
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> result = promise->get_future();
  post_to_main(
      [promise, work = std::forward<F>(work)]() mutable {
        try {
          if constexpr (std::is_void_v<R>) {
            work();
            promise->set_value();
          } else {
            promise->set_value(work());
          }
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      },
      [promise] { promise->set_exception(std::make_exception_ptr(MainQueueClosed())); });
  return result.get();
}

}  // namespace wq
