#pragma once
// Dragging with the mouse on a test display as a user would: xdotool
// presses, moves in steps and lets go, while the test's own GTK loop keeps
// turning (the test's windows must answer the drag as it goes).

#include <functional>
#include <string>
#include <vector>

namespace wq::testing {

// Runs the default GLib context's loop until `done` holds; false when two
// minutes pass first (a wait for a loaded machine, not a timing check).
bool spin_until(const std::function<bool()>& done);
// Runs the loop for about `milliseconds`.
void spin_for(int milliseconds);

// Runs xdotool with these arguments on `display` while the loop turns.
void xdotool_beside_loop(const std::string& display, const std::vector<std::string>& arguments);

struct PointerDrag {
  int from_x = 0, from_y = 0;
  int to_x = 0, to_y = 0;
  // Runs with the button still held over the end point (a screenshot, a key).
  std::function<void()> before_release{};
  bool release = true;
};

void drag_pointer(const std::string& display, const PointerDrag& drag);

}  // namespace wq::testing
