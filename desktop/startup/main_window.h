#pragma once
// The main window: created by the setup hook from the first configured
// window, pointed at the app server, with what the subsystems hang on it
// (their `on_window` hooks), its close handler, the theme's background colour
// and the fallback that shows it when the page has not after a few seconds.
// Without a display there is no window: the page's address goes to standard
// error instead.

#include <string>
#include <vector>

#include "core/base/error.h"
#include "desktop/config/app_config.h"

namespace wq {

struct App;

Result<void> open_main_window(App& app, const WindowConfig& config);

// The single-instance callback: leaves the minimized state, shows and focuses
// the main window; nothing when there is none.
void focus_main_window(App& app);

// Gives files handed to the program (at its start or by a later start) to
// the subsystems that take files.
void take_handed_files(App& app, const std::vector<std::string>& files);

}  // namespace wq
