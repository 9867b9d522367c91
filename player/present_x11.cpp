#include "player/present_x11.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "player/present_cairo.h"
#include "player/present_gles.h"

namespace wq {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The visual and depth a GPU configuration's window must have, or none
// when the connection doesn't offer it.
std::optional<XVisualInfo> visual_info(Display* display, unsigned long visual_id) {
  XVisualInfo wanted{};
  wanted.visualid = visual_id;
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  if (!found) return std::nullopt;
  std::optional<XVisualInfo> info;
  if (count > 0) info = found[0];
  XFree(found);
  return info;
}

// Mouse input passes through the window to what lies under it, the page.
void make_click_through(Display* display, Window window) {
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(display, &event_base, &error_base)) return;
  XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

}  // namespace

DrawChoice draw_choice(const char* value) {
  if (value && std::strcmp(value, "gdi") == 0) return {.gpu = false, .forced = false};
  if (value && std::strcmp(value, "gpu") == 0) return {.gpu = true, .forced = true};
  return {.gpu = true, .forced = false};
}

ScreenWindow::ScreenWindow(Display* display, unsigned long window)
    : display_(display), window_(window), fd_(ConnectionNumber(display)) {}

ScreenWindow::~ScreenWindow() {
  std::lock_guard lock(lock_);
  presenter_.reset();
  // Closing the connection destroys the window and its colormap with it.
  XCloseDisplay(display_);
}

Result<std::shared_ptr<ScreenWindow>> ScreenWindow::create(const std::string& display_name,
                                                           unsigned long parent, DrawChoice choice) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name.c_str()));
  if (!display) return fail("the X display " + display_name + " couldn't be opened");
  XWindowAttributes parent_attributes{};
  if (!XGetWindowAttributes(display.get(), parent, &parent_attributes))
    return fail("the main window's X window couldn't be read");

  // A GPU that is a software renderer draws slower than the software path
  // itself; it is used only when asked for.
  std::optional<GlesStart> gles;
  if (choice.gpu) {
    auto start = GlesStart::open(display.get());
    if (!start && choice.forced) return fail(std::move(start.error()).context("the screen's OpenGL"));
    if (start && (choice.forced || !is_software_renderer(start->renderer()))) gles.emplace(std::move(*start));
  }

  Visual* visual = parent_attributes.visual;
  int depth = parent_attributes.depth;
  if (gles) {
    auto info = visual_info(display.get(), gles->visual_id());
    if (info) {
      visual = info->visual;
      depth = info->depth;
    }
  }
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // never cleared: every draw covers the whole window
  attributes.border_pixel = 0;
  attributes.colormap = XCreateColormap(display.get(), parent_attributes.root, visual, AllocNone);
  attributes.event_mask = ExposureMask;
  Window window = XCreateWindow(display.get(), parent, -1, -1, 1, 1, 0, depth, InputOutput, visual,
                                CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask, &attributes);
  XWindowAttributes made{};
  if (!window || !XGetWindowAttributes(display.get(), window, &made))
    return fail("the screen's X window couldn't be created");
  XClassHint class_hint{};
  char class_name[] = "WrenquillScreen";
  class_hint.res_name = class_name;
  class_hint.res_class = class_name;
  XSetClassHint(display.get(), window, &class_hint);
  XStoreName(display.get(), window, "Wrenquill screen");
  make_click_through(display.get(), window);
  XMapWindow(display.get(), window);
  XSync(display.get(), False);

  std::shared_ptr<ScreenWindow> screen(new ScreenWindow(display.release(), window));
  if (gles) {
    auto presenter = make_gles_presenter(std::move(*gles), window);
    if (presenter) {
      screen->presenter_ = std::move(*presenter);
    } else {
      Error error = std::move(presenter.error()).context("the screen's OpenGL");
      if (choice.forced) return fail(std::move(error));
      std::fprintf(stderr, "The player's screen draws in software: %s\n", error.text().c_str());
    }
  }
  if (!screen->presenter_) screen->presenter_ = make_cairo_presenter(screen->display_, window, visual, depth);
  return screen;
}

void ScreenWindow::set_under(bool under) {
  std::lock_guard lock(lock_);
  if (under == under_) return;
  under_ = under;
  if (under)
    XLowerWindow(display_, window_);
  else
    XRaiseWindow(display_, window_);
  draw_locked();
}

void ScreenWindow::place(const Rect& rect, double scale) {
  std::lock_guard lock(lock_);
  scale_ = scale;
  const WindowBox box = window_box(rect, scale);
  XMoveResizeWindow(display_, window_, box.x, box.y, static_cast<unsigned>(box.width),
                    static_cast<unsigned>(box.height));
  if (under_) {
    XMapWindow(display_, window_);
    XLowerWindow(display_, window_);
  } else {
    XMapRaised(display_, window_);
  }
  width_ = static_cast<std::uint32_t>(box.width);
  height_ = static_cast<std::uint32_t>(box.height);
  hidden_ = false;
  draw_locked();
  XFlush(display_);
}

void ScreenWindow::hide() {
  std::lock_guard lock(lock_);
  hidden_ = true;
  XUnmapWindow(display_, window_);
  XFlush(display_);
}

void ScreenWindow::set_overlay(OverlayRef overlay) {
  std::lock_guard lock(lock_);
  overlay_ = std::move(overlay);
  draw_locked();
}

void ScreenWindow::show_frame(FrameRef frame) {
  hand_frame(std::move(frame));
  draw();
}

void ScreenWindow::hand_frame(FrameRef frame) {
  FrameRef previous;
  std::lock_guard lock(frame_lock_);
  previous = std::exchange(frame_, std::move(frame));
}

FrameRef ScreenWindow::handed_frame() const {
  std::lock_guard lock(frame_lock_);
  return frame_;
}

void ScreenWindow::draw() {
  std::lock_guard lock(lock_);
  draw_locked();
}

void ScreenWindow::close_drawing() {
  std::lock_guard lock(lock_);
  presenter_.reset();
  XFlush(display_);
}

bool ScreenWindow::handle_events() {
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (drain_events_locked()) draw_locked();
  return true;
}

void ScreenWindow::sync() {
  std::lock_guard lock(lock_);
  XSync(display_, False);
  // What the round trip read no longer wakes the main loop's watch.
  if (drain_events_locked()) draw_locked();
}

std::string ScreenWindow::drawing() const {
  std::lock_guard lock(lock_);
  return presenter_ ? presenter_->name() : "closed";
}

std::pair<std::uint32_t, std::uint32_t> ScreenWindow::size() const {
  std::lock_guard lock(lock_);
  return {width_, height_};
}

bool ScreenWindow::drain_events_locked() {
  bool exposed = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == Expose && event.xexpose.window == window_) exposed = true;
  }
  return exposed;
}

void ScreenWindow::draw_locked() {
  if (!presenter_ || hidden_) return;
  FrameRef frame;
  {
    std::lock_guard lock(frame_lock_);
    frame = frame_;
  }
  ScreenPicture picture;
  if (frame && frame_is_whole(*frame) && frame->width > 0 && frame->height > 0) picture.frame = frame;
  picture.overlay = overlay_;
  picture.width = width_;
  picture.height = height_;
  picture.scale = scale_;
  presenter_->draw(picture);
  pictures_drawn_.fetch_add(1);
  // Events Xlib read while drawing no longer wake the main loop's watch of
  // the descriptor, so they are taken here; an Expose among them is drawn.
  if (XEventsQueued(display_, QueuedAlready) > 0 && drain_events_locked()) presenter_->draw(picture);
}

}  // namespace wq
