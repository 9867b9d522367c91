#pragma once
// The screen: the child window of the main window that the player draws
// into, on an X connection of its own, and its state. The page places it
// over the spot where the player belongs; it is click-through (an empty
// input shape), so the page below gets every click.
//
// `ScreenWindow` is shared: the application's `Screen` holds it, and whoever
// works on it holds it for that long. One lock guards its state, its X
// connection and its presenter: every operation takes it for its whole
// length and draws with it held, so drawing, placing and replacing the
// overlay never interleave. The frame has a small lock of its own, never
// held while drawing, so that a frame can be handed over under other locks
// and drawn after they are released. Placing and hiding run on the main
// thread; frames come from the player's threads. A hidden screen draws
// nothing (a hidden window may hold up every swap); placing it draws again. Nothing here calls GTK: the
// application passes the scale and watches the connection's descriptor in
// its main loop, calling `handle_events` (an X window keeps no picture, so
// an Expose is drawn again).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "player/compose.h"
#include "player/frame.h"
#include "player/presenter.h"

struct _XDisplay;  // Xlib's Display, kept out of this header for its macros

namespace wq {

// How the screen draws, from the environment variable WRENQUILL_DRAW:
// exactly "gdi" draws in software; exactly "gpu" forces the GPU; anything
// else, or nothing, tries the GPU and draws in software when the GPU is a
// software renderer or fails.
struct DrawChoice {
  bool gpu = true;
  bool forced = false;
};
DrawChoice draw_choice(const char* value);

class ScreenWindow {
 public:
  // Creates the screen as a child of `parent` (an X window id) on a new
  // connection to `display_name`: 1 × 1 at (−1, −1), mapped, over the page,
  // with no frame and no overlay. Fails when the connection or the window
  // can't be had, and on the forced GPU path when the GPU can't draw
  // ("the screen's OpenGL: …"). On the automatic path a GPU that fails
  // after it was found prints one line and the screen draws in software.
  static Result<std::shared_ptr<ScreenWindow>> create(const std::string& display_name, unsigned long parent,
                                                      DrawChoice choice);
  ~ScreenWindow();
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // Lowers the window under its siblings or raises it over them, and
  // redraws; nothing when it is already so.
  void set_under(bool under);
  // Shows the window at the page rectangle `rect` (CSS pixels, `scale`
  // device pixels each) and redraws; `scale` also places the overlay.
  void place(const Rect& rect, double scale);
  // Unmaps the window; its size is kept.
  void hide();
  // Replaces the overlay (none: no overlay) and redraws.
  void set_overlay(OverlayRef overlay);
  // Replaces the frame (none: black) and redraws. A frame whose pixels are
  // shorter than its size says is not drawn: the picture is black.
  void show_frame(FrameRef frame);
  // Replaces the frame without drawing it; `draw` then draws the frame
  // handed over last.
  void hand_frame(FrameRef frame);
  void draw();
  // The frame handed over last, for tests.
  FrameRef handed_frame() const;
  // Pictures drawn since the screen was made, for tests and benchmarks.
  std::uint64_t pictures_drawn() const { return pictures_drawn_.load(); }
  // Ends drawing for good: the presenter goes, and every later draw,
  // Expose included, leaves the window as it is.
  void close_drawing();

  // The descriptor of the screen's X connection, for the main loop to watch.
  int connection_fd() const { return fd_; }
  // Reads the connection's events and redraws after an Expose. Answers
  // false without reading when another thread holds the lock; the caller
  // tries again shortly.
  bool handle_events();

  // Waits until the X server has handled everything the screen sent it.
  void sync();

  // The screen's X window id.
  unsigned long window_id() const { return window_; }
  // "software", "gpu" or "closed".
  std::string drawing() const;
  // The client size last given to the window, in device pixels.
  std::pair<std::uint32_t, std::uint32_t> size() const;

 private:
  ScreenWindow(_XDisplay* display, unsigned long window);
  void draw_locked();
  // Reads what the connection has queued; whether an Expose was among it.
  bool drain_events_locked();

  mutable std::mutex lock_;
  _XDisplay* display_;
  const unsigned long window_;
  const int fd_;
  std::unique_ptr<Presenter> presenter_;  // none: closed
  mutable std::mutex frame_lock_;         // guards `frame_` only; taken inside `lock_` or alone
  FrameRef frame_;
  OverlayRef overlay_;
  bool hidden_ = false;
  std::atomic<std::uint64_t> pictures_drawn_{0};
  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  bool under_ = false;
  double scale_ = 1;
};

}  // namespace wq
