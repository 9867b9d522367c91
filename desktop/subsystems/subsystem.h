#pragma once
// What one subsystem brings to the program: its name, its state, what it
// starts and stops, its commands and its media routes. Each subsystem
// defines one `Subsystem` in its own folder (`<name>_subsystem.cpp`), and
// the table in subsystem_table.cpp lists them in start order; start-up, the
// command registry, the media server and the exit sequence walk that table.
// A subsystem keeps its state to itself: it creates it, typed, and registers
// it with the shell's managed state, where its own commands and threads
// fetch it by type. Every hook may be null (nothing to do at that point).
//
// Start-up, on the main thread, walks the table once per hook in this order:
//   prepare        the three folders exist, the library is not opened yet;
//                  state that must exist even without a library.
//   -- only when the library opened: --
//   start_workers  the scratch is cleared, interrupted stretches are queued
//                  again and the workers' wake channels exist; workers that
//                  wait to be released take their wake receivers here.
//   create_state   the core state is registered; the subsystem registers its
//                  own and starts what must run before the workers are
//                  released (the job list).
//   start_jobs     the workers are released; job threads and the work the
//                  last run left. An error stops the program.
//   tidy_library   the start-time tidy of what an earlier run left, on the
//                  write connection, with the library's VODs as the tidy read
//                  them, after the received and orphan media files are
//                  cleared and before the peaks sweep. Not on the main
//                  thread: the tidy's own thread begins once the jobs are
//                  started and runs beside the rest of start-up and the
//                  window's making, holding the library's write lock and the
//                  page's read connection from before the first command
//                  until it is done; the main window's first show
//                  (after_show) waits for it.
//   -- always: --
//   on_window      the main window exists (never without a display).
//   after_show     on the main loop, once the main window was shown for the
//                  first time (without a display: once start-up is done),
//                  and only when the library opened: the launch passes over
//                  the whole library that nothing on the shown window waits
//                  for, each off the main thread, so they don't hold the
//                  library's lock or the processor while the window opens.
//   take_files     files the program was started with, after start-up, and
//                  those each later start hands over (absolute paths).
// The exit sequence, on the main thread:
//   close_window_parts  the main window is about to close, or the event loop
//                       ended: parts that live inside it go first.
//   exit_with_library   the library's write lock is taken for good; the
//                       last writes before every write stops.

#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"

namespace wq {

struct App;
struct LibraryDb;
struct MediaHandlerState;
struct VodRecord;
struct WorkerWakeReceivers;
class CommandRegistry;
class WebWindow;
struct HttpRequest;
struct HttpResponse;

struct Subsystem {
  const char* name = "";

  void (*prepare)(App& app) = nullptr;
  void (*tidy_library)(App& app, LibraryDb& library, const std::vector<VodRecord>& vods) = nullptr;
  void (*start_workers)(App& app, WorkerWakeReceivers& wakes) = nullptr;
  void (*create_state)(App& app) = nullptr;
  Result<void> (*start_jobs)(App& app) = nullptr;
  void (*on_window)(App& app, WebWindow& window) = nullptr;
  void (*after_show)(App& app) = nullptr;
  void (*take_files)(App& app, const std::vector<std::string>& files) = nullptr;

  // The page's commands whose bodies this subsystem holds.
  void (*register_commands)(CommandRegistry& registry) = nullptr;
  // A request of the media server under one of its two token prefixes that
  // passed the loopback checks: the answer when the path is this
  // subsystem's, otherwise none (the next row is asked; a 404 when no row
  // answers).
  std::optional<HttpResponse> (*media_route)(const MediaHandlerState& server,
                                             const HttpRequest& request) = nullptr;

  void (*close_window_parts)(App& app) = nullptr;
  void (*exit_with_library)(App& app, LibraryDb& library) = nullptr;
};

}  // namespace wq
