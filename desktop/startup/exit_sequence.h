#pragma once
// Ending the program in order. The run-event handler traces the close and
// exit requests; when the event loop has ended it closes what the subsystems
// keep inside the main window (the player's screen), takes the library's
// write lock for good, lets the subsystems make their last writes (deleting
// clips cut and never pasted), stops every further write to the library,
// kills every started child process tree and tidies the leftover files.
// Runs on the main thread.

#include "desktop/shell/shell.h"

namespace wq {

struct App;

// The shell's run-event handler.
void on_run_event(App& app, const RunEvent& event);

// The main window's own handler: closes what the subsystems keep inside the
// window (the player's screen) before the window goes.
void on_main_window_event(App& app, WindowEvent event);

// The exit sequence proper (the Exit run event).
void run_exit_sequence(App& app);

}  // namespace wq
