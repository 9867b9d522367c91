#pragma once
// The player's screen in the application: the managed `Screen` holding the
// screen window, putting it into the main window at start-up, and ending
// its drawing when the window closes.
//
// Lock order: the `Screen` lock first, then the screen window's own; the
// window's lock is never held while waiting for the `Screen` lock. Putting
// the screen in, closing it and the screen commands run on the main thread;
// the player's picture hand-over takes the `Screen` lock from its threads
// only to find the window. Nothing here draws: the window's own thread does.

#include <functional>
#include <memory>
#include <mutex>

#include "core/base/error.h"
#include "player/present_x11.h"

namespace wq {

struct App;
class WebWindow;

struct Screen {
  std::mutex lock;
  // None until the screen is put in the window, and for good when that failed.
  std::shared_ptr<ScreenWindow> window;
  // Device pixels per CSS pixel of the main window. Calls GTK: main thread only.
  std::function<double()> device_scale;
};

// Registers the empty `Screen` (a second registration keeps the first).
void register_screen(App& app);

// Creates the screen window as a child of the main window and puts it in
// `Screen`; the main loop then watches its X connection for Exposes.
Result<void> put_screen_in_window(App& app, WebWindow& main_window);

// Has the main loop watch the screen's X connection and draw again after
// an Expose, for as long as the screen lives.
void watch_screen_events(const std::shared_ptr<ScreenWindow>& screen);

// Ends the screen's drawing: nothing draws into it any more, while it stays
// in `Screen` (so the player stays available) and goes with the main window.
void close_screen(App& app);

}  // namespace wq
