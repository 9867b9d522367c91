#pragma once
// The screen's software drawing backend: cairo on Xlib. Each draw fills a
// back-buffer pixmap black, paints the frame into it scaled with a bilinear
// filter, blends the overlay over it, and copies it into the window. A
// frame is converted to RGB and uploaded to the X server once per frame id,
// an overlay once per overlay id; repaints and resizes reuse both.

#include <X11/Xlib.h>

#include <memory>

#include "player/presenter.h"

namespace wq {

// A presenter drawing into `window` (of `visual` and `depth`) through the
// connection `display`, which the caller keeps open for the presenter's
// life and uses only under the screen's lock.
std::unique_ptr<Presenter> make_cairo_presenter(Display* display, Window window, Visual* visual, int depth);

}  // namespace wq
