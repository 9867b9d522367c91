#pragma once
// The main window's drop target: a GTK destination on the top-level window
// (the web view's own drop handling is off) for `text/uri-list` and text.
// When a drag comes over the window it reads what the drag offers to decide
// whether the window takes it (the copy effect) or not (no effect), and
// reports the drag's four events; on the drop it reports the drop and hands
// virtual files to be received. Runs on the main thread.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "desktop/drop_target/drag_events.h"
#include "desktop/drop_target/dropped_data.h"

typedef struct _GtkWidget GtkWidget;

namespace wq {

struct DropHandler {
  std::function<void(const DragEvent&)> on_drag_event;
  // Whether a virtual file of this name is taken.
  std::function<bool(std::string_view name)> accepts_virtual_file;
  // Receives the virtual files of a drop; never blocks on their contents.
  std::function<void(const std::vector<VirtualFile>&)> receive_virtual_files;
};

// Makes `window` (a top-level GTK window) take drops for as long as it
// lives.
void take_window_drops(GtkWidget* window, DropHandler handler);

}  // namespace wq
