#pragma once
// Library reads of a task command: the work runs on the runtime's blocking
// pool with the library's read connection locked, and its result comes back
// to the waiting task.
//
//   auto vods = db_blocking(context, [](LibraryDb& db) { return list_library_vods(db); });

#include <mutex>
#include <type_traits>

#include "core/store/library_db.h"
#include "desktop/app_core/core_state.h"
#include "desktop/commands/command.h"
#include "desktop/shell/runtime.h"

namespace wq {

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
  if (context.env().runtime == nullptr) return run();
  return context.runtime().run_blocking(run);
}

}  // namespace wq
