#pragma once
// The application handle: what the program's entry builds once and every
// later step of start-up, the command layer, the job threads and the exit
// sequence reach. Lives until the process ends (the process ends with _exit,
// so it is never torn down while threads still use it).

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/store/paths.h"
#include "desktop/app_server/app_server.h"
#include "desktop/channel/channel_secret.h"
#include "desktop/channel/command_layer.h"
#include "desktop/commands/command.h"
#include "desktop/config/app_context.h"
#include "desktop/events/event_hub.h"
#include "desktop/media_server/media_server.h"
#include "desktop/shell/managed_state.h"
#include "desktop/shell/runtime.h"
#include "desktop/shell/shell.h"

namespace wq {

struct App {
  explicit App(Shell& shell_, AppContext context_) : shell(shell_), context(std::move(context_)) {}

  Shell& shell;
  AppContext context;
  ManagedState state;
  EventHub events;
  Runtime runtime;
  ShellHooks hooks;
  CommandEnv env;

  // Set by the setup hook.
  std::optional<LibraryPaths> paths;
  std::unique_ptr<AppServer> app_server;
  std::unique_ptr<MediaServer> media_server;
  // The command handler and the page's command channel.
  std::unique_ptr<CommandLayer> commands;
  // Without a window: the file that hands the channel to a browser.
  std::optional<ChannelFile> channel_file;
  // Written beside a window too (a test-only program's run).
  bool channel_file_beside_window = false;
  // Whether the subsystems' after-show hooks ran (main thread only).
  bool after_show_ran = false;
  // Ready once the start-up tidy's thread is done; none without a library.
  std::shared_future<void> library_tidied;
  // The OpenGL renderer's name on the X display `early_renderer_display`,
  // looked up while GTK starts (see start_renderer_look_up); none when
  // there was no display to look on.
  std::string early_renderer_display;
  std::future<std::string> early_renderer;
  // The OpenGL renderer's name on the main window's display, once the
  // window was made (empty: no context could be made there).
  std::optional<std::string> window_renderer;
};

}  // namespace wq
