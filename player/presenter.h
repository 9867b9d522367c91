#pragma once
// Where a player's pictures are drawn: the screen's drawing backends (a
// software one and a GPU one) implement this. The player core never calls a
// presenter itself: it presents a frame by making it the latest and telling
// its listener, and the application's listener hands the latest frame to the
// screen, which draws it through its presenter. Headless runs have none.

#include <cstdint>

#include "player/frame.h"

namespace wq {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws the frame (none: the picture cleared to black) into a surface of
  // `width` × `height` device pixels, keeping the frame's aspect. Called
  // with the screen's lock held, from any thread; never throws.
  virtual void draw(const FrameRef& frame, std::uint32_t width, std::uint32_t height) = 0;
};

}  // namespace wq
