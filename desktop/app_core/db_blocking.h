#pragma once
// Blocking work of a task command, and its library reads: the work runs on
// the runtime's blocking pool (reads with the library's read connection
// locked), and its result comes back to the waiting task.
//
//   auto vods = db_blocking(context, [](LibraryDb& db) { return list_library_vods(db); });

#include <mutex>
#include <type_traits>

#include "core/store/library_db.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/command.h"
#include "desktop/shell/runtime.h"

namespace wq {

// Runs `work` on the runtime's blocking pool and waits for it (in place when
// there is no runtime, as in command tests).
template <typename F>
auto on_blocking_pool(const CommandContext& context, F&& work) -> std::invoke_result_t<F> {
  if (context.env().runtime == nullptr) return work();
  return context.runtime().run_blocking(std::forward<F>(work));
}

// `work` takes the read connection and answers a Result; the lock is held
// for its length only. Fails with the not-ready sentence while the library
// is not open.
template <typename F>
auto db_blocking(const CommandContext& context, F&& work) -> std::invoke_result_t<F, LibraryDb&> {
  auto state = context.state<CoreState>();
  if (!state) return std::unexpected(state.error());
  auto run = [app = *state, &work] {
    std::lock_guard lock(app->reader.mutex);
    return work(app->reader.value);
  };
  return on_blocking_pool(context, run);
}

}  // namespace wq
