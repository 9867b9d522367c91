#pragma once
// Dragging files out of the window: a GTK drag from the main window that
// offers the files as a `text/uri-list`, copy only. The files may still be
// being made when the drag starts; a receiver that asks for them waits while
// the window keeps painting, up to a bound. Runs on the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "desktop/drag_source/drag_item.h"
#include "desktop/drag_source/drag_outcome.h"

typedef struct _GtkWidget GtkWidget;

namespace wq {

inline constexpr const char* released_early_sentence = "The button was released before the drag could begin.";

struct WindowDrag {
  std::vector<std::unique_ptr<DragItem>> items;
  std::string picture;  // PNG bytes; a picture that doesn't decode is left out
  // The button was let go over another program's window.
  std::function<void()> let_go;
  // How the drag ended; called once, on the main thread.
  std::function<void(const DragFacts&)> ended;
  std::chrono::milliseconds wait_bound = std::chrono::milliseconds(20'000);
  // The widget inside the window that took the press the drag starts from
  // (the web view). The system drag takes the button's release, so at the
  // drag's end this widget is handed one; else it would still count the
  // button as held and swallow the next press.
  GtkWidget* pressed = nullptr;
};

// Starts the drag at the pointer; fails with `released_early_sentence` when
// the left button is no longer down.
Result<void> start_window_drag(GtkWidget* window, WindowDrag drag);

// The process owning the top-level window under the pointer (its
// _NET_WM_PID), 0 when none says.
int64_t pid_under_pointer();

}  // namespace wq
