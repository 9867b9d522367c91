#pragma once
// The setup hook: everything the running program needs, in order: the three
// folders, what the subsystems prepare before the library (the kept choices
// among them), the library (opened and migrated, or its failure kept for the
// problem page), the background work, the app server, the page's permission
// set, the main window with what hangs on it, and the fallback that shows the
// window after 5 s. The launch passes over the whole library wait until the
// window was first shown.

#include <chrono>

#include "core/base/error.h"

namespace wq {

struct App;

// Runs once on the main thread before the event loop. An error stops the
// program; a library that cannot be opened is no error.
Result<void> app_setup(App& app);

// Runs the subsystems' after-show hooks, the first time only: at the main
// window's first show, or at the end of the setup hook without a display.
void run_after_show(App& app);

// How long the hidden main window waits for the page before it shows itself:
// 5 s, or WRENQUILL_SHOW_FALLBACK_MS for tests.
std::chrono::milliseconds show_fallback_delay();

}  // namespace wq
