#pragma once
// The main window: created by the setup hook from the first configured
// window, pointed at the app server, with its drop target, the player's
// screen, its close handler, the theme's background colour and the fallback
// that shows it when the page has not after a few seconds. Without a display
// there is no window: the page's address goes to standard error instead.

#include "core/base/error.h"
#include "desktop/config/app_config.h"

namespace wq {

struct App;
class WebWindow;

Result<void> open_main_window(App& app, const WindowConfig& config);

// The single-instance callback: leaves the minimized state, shows and focuses
// the main window; nothing when there is none.
void focus_main_window(App& app);

// Gets the window's native handle and posts the drop target's installation
// to the main thread. Fails without an X11 window.
Result<void> install_window_drop_target(App& app, WebWindow& window);

}  // namespace wq
