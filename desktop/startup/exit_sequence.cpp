#include "desktop/startup/exit_sequence.h"

#include <mutex>

#include "core/base/leak_check.h"
#include "core/library_files/leftovers.h"
#include "core/process/child_registry.h"
#include "desktop/app_core/app.h"
#include "desktop/app_core/core_state.h"
#include "desktop/shell/exit_trace.h"
#include "desktop/subsystems/subsystem_table.h"

namespace wq {

namespace {

void close_window_parts(App& app) {
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->close_window_parts) subsystem->close_window_parts(app);
}

}  // namespace

void on_run_event(App& app, const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::exit:
      run_exit_sequence(app);
      break;
    case RunEvent::Kind::exit_requested:
      exit_trace("exit asked for");
      break;
    case RunEvent::Kind::window:
      exit_trace(event.window_event == WindowEvent::close_requested ? "window close asked for"
                                                                    : "window destroyed");
      break;
  }
}

void on_main_window_event(App& app, WindowEvent event) {
  if (event != WindowEvent::close_requested) return;
  close_window_parts(app);
  exit_trace("screen closed, before the window goes");
}

void run_exit_sequence(App& app) {
  exit_trace("event loop ended");
  close_window_parts(app);
  exit_trace("screen closed");

  if (std::shared_ptr<CoreState> state = app.state.get<CoreState>()) {
    // Taken for good: no command or job writes through this connection any
    // more. The lock is leaked on purpose; the process ends holding it.
    auto* library_lock = new std::unique_lock<std::mutex>(state->library.mutex);
    keep_out_of_leak_check(library_lock);
    LibraryDb& library = state->library.value;
    exit_trace("library's lock taken");

    // The last writes, such as deleting clips cut and never pasted.
    for (const Subsystem* subsystem : subsystems())
      if (subsystem->exit_with_library) subsystem->exit_with_library(app, library);
    exit_trace("clips cut and not pasted deleted");

    // Never committed: the write lock of the database stays ours until the
    // process ends, so the workers' own connections cannot write either.
    (void)stop_library_writes(library);
    exit_trace("library's writes stopped");
  }

  stop_all_children();
  exit_trace("started processes stopped");

  tidy_leftovers();
  exit_trace("leftover files deleted");
  if (app.channel_file) app.channel_file->remove();
  exit_trace("quit's work done: the process ends");
}

}  // namespace wq
