#include "desktop/startup/run_app.h"

#include <X11/Xlib.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/give_back_memory.h"
#include "core/base/leak_check.h"
#include "core/library_files/library_folders.h"
#include "core/net/env_base_url.h"
#include "core/store/paths.h"
#include "desktop/app_core/app.h"
#include "desktop/config/app_context.h"
#include "desktop/shell/exit_trace.h"
#include "desktop/shell/opener.h"
#include "desktop/shell/process_restart.h"
#include "desktop/shell/scripted_dialogs.h"
#include "desktop/shell/settings_store.h"
#include "desktop/shell/single_instance.h"
#include "desktop/shell/start_trace.h"
#include "desktop/startup/app_setup.h"
#include "desktop/startup/exit_sequence.h"
#include "desktop/startup/library_claim.h"
#include "desktop/startup/main_window.h"

namespace wq {
namespace {

[[noreturn]] void end_process(int code) {
  // Job threads still run and hold the library; static destructors must not
  // run under them. _exit skips the leak check of a sanitizer build, which
  // therefore runs first.
  std::fflush(nullptr);
  check_leaks_before_exit();
  ::_exit(code);
}

std::string single_instance_key(const Result<LibraryPaths>& paths) {
  return single_instance_name(std::string(app_identifier),
                              paths ? paths->app_data_dir.string() : std::string());
}

std::string working_dir() {
  std::error_code error;
  const auto here = std::filesystem::current_path(error);
  return error ? std::string() : here.string();
}

}  // namespace

void run_app(int argc, char** argv, RunOptions options) {
  start_trace("program started");
  hand_back_free_arena_ends();
  // Before any other Xlib call: the player's screen uses its own X
  // connection from the player's threads as well as the main thread.
  XInitThreads();
  // Before the first thread: setenv while another thread reads the
  // environment (the renderer's look-up, GLib's) may hand that thread a
  // freed string.
  keep_gtk_choices_in_memory_without_session_bus();
  remember_command_line(argc, argv);
  const char* display = std::getenv("DISPLAY");
  const std::string display_name = display ? display : "";
  std::future<std::string> renderer = start_renderer_look_up(display_name.c_str());
  Shell shell(argc, argv);
  start_trace("shell made");

  // The first plugin: a second start hands its files over to the running
  // instance and ends. `app` does not exist yet; the callback reaches it once
  // it does.
  const std::vector<std::string> files = file_arguments(argc, argv, working_dir());
  const auto library_paths = platform_library_paths();
  const std::string instance_name = single_instance_key(library_paths);
  App* running_app = nullptr;
  auto instance = SingleInstance::claim(
      instance_name,
      [&running_app](std::vector<std::string> handed) {
        if (!running_app) return;
        focus_main_window(*running_app);
        take_handed_files(*running_app, handed);
      },
      files);
  if (instance && instance->role() == SingleInstance::Role::handed_over) end_process(0);
  if (!instance) std::fprintf(stderr, "%s\n", instance.error().text().c_str());
  start_trace("single instance claimed");

  // Whatever the name did, one program alone opens the library: held here to
  // the process's end. A start that holds the name has no one to hand over
  // to; one that doesn't tries the holder again while it waits.
  std::optional<LibraryLock> library_lock;
  if (library_paths && create_library_dirs(*library_paths)) {
    std::function<bool()> hand_over;
    if (!instance)
      hand_over = [&] { return static_cast<bool>(hand_over_to_running_instance(instance_name, files)); };
    LibraryClaim claim = claim_library(library_paths->app_data_dir, hand_over, library_wait());
    if (claim.outcome == LibraryClaim::Outcome::handed_over) end_process(0);
    if (claim.outcome == LibraryClaim::Outcome::held_elsewhere) end_process(1);
    library_lock = std::move(claim.lock);
  }
  start_trace("library claimed");

  AppContext context = build_app_context_on_thread();
  add_avatar_origin(context.policy, env_base_url("WRENQUILL_AVATAR_URL"));
  start_trace("context built");

  auto* app = new App(shell, std::move(context));  // lives until the process ends
  app->channel_file_beside_window = options.channel_file_beside_window;
  app->hooks.exit_loop = [&shell](int code) { shell.exit(code); };
  app->hooks.reveal_item = [](const std::filesystem::path& path) -> Result<void> {
    if (scripted_opener("reveal", path)) return {};
    return reveal_item(path.string());
  };
  // A file's URI opens with the default program for the file, as a folder's does.
  app->hooks.open_item = [](const std::filesystem::path& path) -> Result<void> {
    if (scripted_opener("open", path)) return {};
    return open_folder(path.string());
  };
  app->hooks.exit_trace = [](std::string_view words) { exit_trace(words); };
  app->env = CommandEnv{&app->state, &app->runtime, &app->events, &app->hooks};
  if (renderer.valid()) {
    app->early_renderer_display = display_name;
    app->early_renderer = std::move(renderer);
  }
  running_app = app;

  if (auto setup = app_setup(*app); !setup) {
    std::fprintf(stderr, "building the application failed: %s\n", setup.error().text().c_str());
    end_process(1);
  }

  start_trace("setup hook done");
  take_handed_files(*app, files);
  if (start_trace_enabled())
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
          start_trace("event loop runs");
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  int code = shell.run([app](const RunEvent& event) { on_run_event(*app, event); });
  if (shell.restart_requested()) {
    Error error = restart_process();
    std::fprintf(stderr, "%s\n", error.text().c_str());
  }
  end_process(code);
}

}  // namespace wq
