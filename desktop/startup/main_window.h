#pragma once
// The main window: created by the setup hook from the first configured
// window, pointed at the app server, with what the subsystems hang on it
// (their `on_window` hooks), its close handler, the theme's background colour
// and the fallback that shows it when the page has not after a few seconds.
// Without a display there is no window: the page's address goes to standard
// error instead.

#include <future>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "desktop/config/app_config.h"

namespace wq {

struct App;

// Makes the main window, which starts loading the page at once: a web
// process and the page's first resources take a while, spent beside the
// rest of the setup hook. Calls the page makes wait in the main loop's
// queue until the hook has ended. Nothing without a display.
Result<void> make_main_window(App& app, const WindowConfig& config);

// The rest, once the work has started: the window made above given to the
// subsystems, its handlers and its show fallback; without a display the
// page's address.
Result<void> open_main_window(App& app, const WindowConfig& config);

// Starts looking up the OpenGL renderer on the X display `display_name` (the
// one GTK opens, from DISPLAY) on a thread of its own: the window's drawing
// depends on it, and the look-up takes a context of its own, 20 ms and more
// on Mesa's software renderers, which it spends beside GTK's start instead
// of just before the window is made. Its X connection is made on the
// calling thread, which must be before GTK starts. Nothing is started
// without a name.
std::future<std::string> start_renderer_look_up(const char* display_name);

// The single-instance callback: leaves the minimized state, shows and focuses
// the main window; nothing when there is none.
void focus_main_window(App& app);

// Gives files handed to the program (at its start or by a later start) to
// the subsystems that take files.
void take_handed_files(App& app, const std::vector<std::string>& files);

}  // namespace wq
