#pragma once
// The screen: the child window of the main window that the player draws
// into, on an X connection of its own, and its state. The page places it
// over the spot where the player belongs; it is click-through (an empty
// input shape), so the page below gets every click.
//
// `ScreenWindow` is shared: the application's `Screen` holds it, and whoever
// works on it holds it for that long. Its own thread "screen" draws: every
// operation changes the state under a small lock (placing, hiding, the
// overlay, the frame) and asks for a draw; the thread draws the state as
// it is then, with no lock of anyone else's held, so no caller ever waits
// for a swap (one held up by the compositor or the GPU holds up only the
// next picture). Requests that come while it draws make one draw more.
// Placing and hiding run on the main thread; frames come from the player's
// threads. A hidden screen draws nothing (a hidden window may hold up every
// swap): hidden by the page, or minimised (its main window unmapped, or
// marked hidden by the window manager) or fully covered; showing again
// draws. Nothing here calls GTK: the application passes the scale and
// watches the connection's descriptor in its main loop, calling
// `handle_events` (an X window keeps no picture, so an Expose is drawn
// again).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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
  // with no frame and no overlay, and starts its thread. Fails when the
  // connection or the window can't be had, and on the forced GPU path when
  // the GPU can't draw ("the screen's OpenGL: …"). On the automatic path a
  // GPU that fails after it was found prints one line and the screen draws
  // in software.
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
  // For tests: draws through `presenter` from now on.
  void use_presenter(std::unique_ptr<Presenter> presenter);
  // Pictures drawn since the screen was made, for tests and benchmarks.
  std::uint64_t pictures_drawn() const { return pictures_drawn_.load(); }
  // Ends drawing for good: the presenter goes (before this returns, unless
  // a draw under way is held up for seconds), and every later draw, Expose
  // included, leaves the window as it is.
  void close_drawing();

  // The descriptor of the screen's X connection, for the main loop to watch.
  int connection_fd() const { return fd_; }
  // Reads the connection's events: an Expose draws again; being minimised,
  // covered or shown again changes whether the screen draws.
  void handle_events();

  // Waits until every draw asked for is done and the X server has handled
  // everything the screen sent it, its answers read.
  void sync();

  // The screen's X window id.
  unsigned long window_id() const { return window_; }
  // "software", "gpu" or "closed".
  std::string drawing() const;
  // The client size last given to the window, in device pixels.
  std::pair<std::uint32_t, std::uint32_t> size() const;

 private:
  ScreenWindow(_XDisplay* display, unsigned long window, unsigned long parent);
  void run_drawing();
  void want_draw_locked();
  // Reads what the connection has queued; whether a draw became due.
  bool drain_events_locked();
  // Whether the main window is minimised or the screen fully covered.
  // Under the page the screen is covered by design.
  bool out_of_sight_locked() const {
    return minimised_ || main_unmapped_ || main_gone_ || (covered_ && !under_);
  }
  // Reads whether the window manager marks the main window hidden.
  void read_main_window_state_locked();

  mutable std::mutex lock_;          // everything below but the presenter; never held while drawing
  std::condition_variable changed_;  // a draw asked for, a draw done, the end
  _XDisplay* display_;
  const unsigned long window_;
  const unsigned long parent_;
  const int fd_;
  FrameRef frame_;
  OverlayRef overlay_;
  bool hidden_ = false;         // by the page
  bool minimised_ = false;      // the main window marked hidden by the window manager
  bool main_unmapped_ = false;  // the main window unmapped (minimised, or not shown yet)
  bool main_gone_ = false;      // the main window destroyed
  bool covered_ = false;        // the screen fully covered
  bool closed_ = false;
  bool presenter_gone_ = false;  // let go after closing
  bool wanted_ = false;          // a draw asked for since the last one began
  bool drawing_ = false;         // the thread draws now
  bool ending_ = false;
  std::uint32_t width_ = 1;
  std::uint32_t height_ = 1;
  bool under_ = false;
  double scale_ = 1;
  std::string drawing_name_;
  std::mutex presenter_lock_;             // the presenter: its thread's, and a test's
  std::unique_ptr<Presenter> presenter_;  // none: closed
  std::atomic<std::uint64_t> pictures_drawn_{0};
  std::thread drawer_;
};

}  // namespace wq
