#pragma once
// Where a player's pictures are drawn: each of the screen's drawing backends
// (software in present_cairo, GPU in present_gles) implements this, and the
// screen window (present_x11) owns one. The player core never calls a
// presenter itself: it presents a frame by making it the latest and telling
// its listener, and the application's listener hands the frame to the
// screen, which draws it through its presenter. Headless runs have none.

#include <cstdint>

#include "player/compose.h"
#include "player/frame.h"

namespace wq {

// What one draw shows.
struct ScreenPicture {
  FrameRef frame;  // none: no picture, the window is black
  OverlayRef overlay;
  std::uint32_t width = 1;  // the window in device pixels, at least 1 × 1
  std::uint32_t height = 1;
  double scale = 1;  // device pixels per CSS pixel, for the overlay's place
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws the whole window: black, the frame fitted into it (fit_picture),
  // the overlay over both. The frame holds its planes in full. Called with
  // the screen's lock held, from any thread; never throws. A draw that
  // fails leaves the window as it was.
  virtual void draw(const ScreenPicture& picture) = 0;
  // "software" or "gpu".
  virtual const char* name() const = 0;
};

}  // namespace wq
