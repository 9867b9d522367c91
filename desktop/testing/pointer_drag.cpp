/*
 * Drives a mouse drag by running xdotool on a second thread while the calling thread keeps turning
 * the default GLib context. The waits go through spin_until, so windows living on the calling
 * thread can answer each pointer step before the next one is sent. A drag is a move to the start,
 * a press, sixteen moves, a small nudge, the caller's hook and, if asked for, the release.
 */
#include "desktop/testing/pointer_drag.h"

#include <glib.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "desktop/testing/program_run.h"

namespace wq::testing {

bool spin_until(const std::function<bool()>& done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    // Drains what is pending without blocking; a blocking turn could sleep past the moment `done`
    // becomes true or the limit passes.
    while (g_main_context_iteration(nullptr, false)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void spin_for(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  spin_until([&] { return std::chrono::steady_clock::now() > until; });
}

void xdotool_beside_loop(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = arguments;
  argv.insert(argv.begin(), "/usr/bin/xdotool");
  // The call blocks until xdotool has ended, so it gets its own thread, with its own copies of the
  // arguments and the display name.
  auto run = std::async(std::launch::async, [argv, display] {
    return run_and_read(argv, {{"DISPLAY", display}});
  });
  spin_until([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // A few turns of every program's loop between two steps.
  spin_for(60);
}

void drag_pointer(const std::string& display, const PointerDrag& drag) {
  xdotool_beside_loop(display, {"mousemove", std::to_string(drag.from_x), std::to_string(drag.from_y)});
  xdotool_beside_loop(display, {"mousedown", "1"});
  constexpr int steps = 16;
  for (int step = 1; step <= steps; ++step) {
    // Multiplying before dividing keeps the integer steps exact at the end: from 100 to 200 the
    // first step gives 106 and the sixteenth 200, where dividing first would stop at 196.
    int x = drag.from_x + (drag.to_x - drag.from_x) * step / steps;
    int y = drag.from_y + (drag.to_y - drag.from_y) * step / steps;
    xdotool_beside_loop(display, {"mousemove", std::to_string(x), std::to_string(y)});
  }
  // One more move with the button held, so the hook and the release happen three pixels right of
  // and below the end point.
  xdotool_beside_loop(display, {"mousemove", std::to_string(drag.to_x + 3), std::to_string(drag.to_y + 3)});
  if (drag.before_release) drag.before_release();
  if (drag.release) xdotool_beside_loop(display, {"mouseup", "1"});
}

}  // namespace wq::testing
