#include "desktop/startup/app_setup.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "core/library_files/library_folders.h"
#include "core/library_files/settle_files.h"
#include "core/store/library_db.h"
#include "desktop/app_core/app.h"
#include "desktop/library/library_problem.h"
#include "desktop/shell/start_trace.h"
#include "desktop/startup/main_window.h"
#include "desktop/startup/page_shell_functions.h"
#include "desktop/startup/start_work.h"
#include "desktop/subsystems/subsystem_table.h"

namespace wq {

std::chrono::milliseconds show_fallback_delay() {
  if (const char* value = std::getenv("WRENQUILL_SHOW_FALLBACK_MS")) {
    char* end = nullptr;
    long long ms = std::strtoll(value, &end, 10);
    if (end != value && *end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(5);
}

void run_after_show(App& app) {
  if (app.after_show_ran) return;
  app.after_show_ran = true;
  // Nothing the shown window takes in (a drop above all) may meet the tidy's sweeps.
  if (app.library_tidied.valid() &&
      app.library_tidied.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    start_trace("the shown window waits for the library tidy");
    app.library_tidied.wait();
  }
  start_trace("launch passes started");
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->after_show) subsystem->after_show(app);
}

Result<void> app_setup(App& app) {
  // Steps 1 to 3: the roaming and local data folders and the Videos folder.
  auto paths = platform_library_paths();
  if (!paths) return fail(paths.error());
  app.paths = *paths;
  if (auto created = create_library_dirs(*paths); !created) return fail(created.error());
  start_trace("folders made");

  for (const Subsystem* subsystem : subsystems())
    if (subsystem->prepare) subsystem->prepare(app);
  start_trace("subsystems prepared");

  if (app.context.config.windows.empty()) return fail("no window configured");
  const WindowConfig& window_config = app.context.config.windows.front();

  std::filesystem::path db_path = library_db_path(paths->app_data_dir);
  auto library = open_library(*paths);
  start_trace("library opened");
  if (library) {
    if (auto settled = settle_library_files(*library); !settled) {
      std::fprintf(stderr, "Some of the library's files couldn't be moved to where they go now: %s\n",
                   settled.error().text().c_str());
    }
    start_trace("library files settled");
  }

  auto server = AppServer::start(AppServerConfig{.policy = app.context.policy});
  if (!server) return fail(server.error());
  app.app_server = std::move(*server);
  start_trace("app server started");

  // The page's command channel; the page may connect to it and nowhere else.
  // Its calls go through the main loop, which turns only once this hook has
  // ended: none runs before the work below has started.
  auto commands = start_command_layer(app.env, app.events, app.app_server->origin(), register_all_commands);
  if (!commands) return fail(commands.error());
  app.commands = std::move(*commands);
  add_page_shell_functions(app.commands->shell_functions, app);
  app.app_server->add_connect_source(app.commands->channel->origin());
  app.app_server->add_connect_source(app.commands->channel->socket_origin());
  start_trace("command layer started");

  // The window's web process starts and the page loads while the work starts.
  if (auto made = make_main_window(app, window_config); !made) return made;

  if (!library) {
    std::string message = library.error().text();
    std::fprintf(stderr, "The library couldn't be opened: %s\n", message.c_str());
    app.state.manage(std::make_shared<LibraryProblem>(LibraryProblem{db_path, message, *paths}));
  } else {
    app.state.manage(std::make_shared<LibraryProblem>(LibraryProblem{db_path, std::nullopt, std::nullopt}));
    if (auto started = start_work(app, *paths, std::move(*library)); !started) return fail(started.error());
    start_trace("work started");
  }

  if (auto opened = open_main_window(app, window_config); !opened) return opened;
  if (!app.shell.has_display()) run_after_show(app);
  return {};
}

}  // namespace wq
