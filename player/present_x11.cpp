#include "player/present_x11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <pthread.h>

#include <chrono>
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

// How often a screen out of sight with a draw owed looks again.
constexpr auto OUT_OF_SIGHT_LOOK = std::chrono::milliseconds(100);
// The longest closing waits for a draw under way.
constexpr auto CLOSE_WAIT = std::chrono::seconds(2);

}  // namespace

DrawChoice draw_choice(const char* value) {
  if (value && std::strcmp(value, "gdi") == 0) return {.gpu = false, .forced = false};
  if (value && std::strcmp(value, "gpu") == 0) return {.gpu = true, .forced = true};
  return {.gpu = true, .forced = false};
}

ScreenWindow::ScreenWindow(Display* display, unsigned long window, unsigned long parent)
    : display_(display), window_(window), parent_(parent), fd_(ConnectionNumber(display)) {}

ScreenWindow::~ScreenWindow() {
  {
    std::lock_guard lock(lock_);
    ending_ = true;
  }
  changed_.notify_all();
  if (drawer_.joinable()) drawer_.join();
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
  attributes.event_mask = ExposureMask | VisibilityChangeMask;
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
  // The main window's mapping and state tell when it is minimised.
  XSelectInput(display.get(), parent, StructureNotifyMask | PropertyChangeMask);
  XMapWindow(display.get(), window);
  XSync(display.get(), False);

  std::shared_ptr<ScreenWindow> screen(new ScreenWindow(display.release(), window, parent));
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
  screen->drawing_name_ = screen->presenter_->name();
  {
    std::lock_guard lock(screen->lock_);
    screen->main_unmapped_ = parent_attributes.map_state == IsUnmapped;
    screen->read_main_window_state_locked();
  }
  screen->drawer_ = std::thread([raw = screen.get()] { raw->run_drawing(); });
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
  XFlush(display_);
  want_draw_locked();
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
  XFlush(display_);
  width_ = static_cast<std::uint32_t>(box.width);
  height_ = static_cast<std::uint32_t>(box.height);
  hidden_ = false;
  want_draw_locked();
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
  want_draw_locked();
}

void ScreenWindow::show_frame(FrameRef frame) {
  FrameRef previous;
  std::lock_guard lock(lock_);
  previous = std::exchange(frame_, std::move(frame));
  want_draw_locked();
}

void ScreenWindow::hand_frame(FrameRef frame) {
  FrameRef previous;
  std::lock_guard lock(lock_);
  previous = std::exchange(frame_, std::move(frame));
}

FrameRef ScreenWindow::handed_frame() const {
  std::lock_guard lock(lock_);
  return frame_;
}

void ScreenWindow::use_presenter(std::unique_ptr<Presenter> presenter) {
  const std::string name = presenter ? presenter->name() : "closed";
  {
    std::lock_guard drawing(presenter_lock_);
    presenter_ = std::move(presenter);
  }
  std::lock_guard lock(lock_);
  drawing_name_ = name;
}

void ScreenWindow::draw() {
  std::lock_guard lock(lock_);
  want_draw_locked();
}

void ScreenWindow::close_drawing() {
  // The thread lets the presenter go once a draw under way is done; the
  // main window, and the screen with it, may go as soon as this returns. A
  // swap held up longer than the wait is left to finish on the thread,
  // rather than holding the program's end.
  std::unique_lock lock(lock_);
  closed_ = true;
  want_draw_locked();
  changed_.wait_for(lock, CLOSE_WAIT, [&] { return ending_ || presenter_gone_; });
}

void ScreenWindow::handle_events() {
  std::lock_guard lock(lock_);
  drain_events_locked();
}

void ScreenWindow::sync() {
  std::unique_lock lock(lock_);
  while (true) {
    changed_.wait(lock, [&] { return ending_ || (!wanted_ && !drawing_); });
    XSync(display_, False);
    // What the round trip read no longer wakes the main loop's watch.
    if (!drain_events_locked()) return;
  }
}

std::string ScreenWindow::drawing() const {
  std::lock_guard lock(lock_);
  return closed_ ? "closed" : drawing_name_;
}

std::pair<std::uint32_t, std::uint32_t> ScreenWindow::size() const {
  std::lock_guard lock(lock_);
  return {width_, height_};
}

void ScreenWindow::want_draw_locked() {
  wanted_ = true;
  changed_.notify_all();
}

void ScreenWindow::read_main_window_state_locked() {
  minimised_ = false;
  const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
  const Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, parent_, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success ||
      !data)
    return;
  if (type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) minimised_ = minimised_ || atoms[i] == hidden;
  }
  XFree(data);
}

bool ScreenWindow::drain_events_locked() {
  const bool out_before = out_of_sight_locked();
  bool exposed = false;
  bool state_changed = false;
  const Atom state = XInternAtom(display_, "_NET_WM_STATE", True);
  // The main window's changes are known from its events alone (a window
  // looked at after it was destroyed is an error): its state is read once
  // every event queued was seen, and never after it was destroyed.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == Expose && event.xexpose.window == window_) exposed = true;
    if (event.type == VisibilityNotify && event.xvisibility.window == window_)
      covered_ = event.xvisibility.state == VisibilityFullyObscured;
    if (event.xany.window != parent_) continue;
    if (event.type == MapNotify && event.xmap.window == parent_) main_unmapped_ = false;
    if (event.type == UnmapNotify && event.xunmap.window == parent_) main_unmapped_ = true;
    if (event.type == DestroyNotify && event.xdestroywindow.window == parent_) main_gone_ = true;
    if (event.type == PropertyNotify && state != None && event.xproperty.atom == state) state_changed = true;
  }
  if (state_changed && !main_gone_) read_main_window_state_locked();
  // Shown again, the screen draws what it holds now.
  const bool due = exposed || (out_before && !out_of_sight_locked());
  if (due) want_draw_locked();
  return due;
}

void ScreenWindow::run_drawing() {
  pthread_setname_np(pthread_self(), "screen");
  std::pair<std::uint32_t, std::uint32_t> drawn_size{0, 0};
  // A draw passed over while the screen was out of sight: it is drawn once
  // the screen is in sight again.
  bool owed = false;
  std::unique_lock lock(lock_);
  while (true) {
    const auto asked = [&] { return ending_ || wanted_; };
    if (owed)
      changed_.wait_for(lock, OUT_OF_SIGHT_LOOK, asked);
    else
      changed_.wait(lock, asked);
    if (ending_) return;
    // Whether the screen is in sight is told by events the main loop's
    // watch may not have read yet (or none watches).
    drain_events_locked();
    if (!wanted_ && !(owed && !out_of_sight_locked())) continue;
    wanted_ = false;
    owed = false;
    if (closed_) {
      lock.unlock();
      {
        std::lock_guard drawing(presenter_lock_);
        presenter_.reset();
      }
      XFlush(display_);
      lock.lock();
      presenter_gone_ = true;
      changed_.notify_all();
      continue;
    }
    // Hidden by the page, placing it again asks for a draw.
    if (hidden_ || out_of_sight_locked()) {
      owed = !hidden_;
      changed_.notify_all();
      continue;
    }
    ScreenPicture picture;
    if (frame_ && frame_is_whole(*frame_) && frame_->width > 0 && frame_->height > 0) picture.frame = frame_;
    picture.overlay = overlay_;
    picture.width = width_;
    picture.height = height_;
    picture.scale = scale_;
    drawing_ = true;
    lock.unlock();
    const std::pair size{picture.width, picture.height};
    {
      std::lock_guard drawing(presenter_lock_);
      if (presenter_) {
        presenter_->draw(picture);
        pictures_drawn_.fetch_add(1);
      }
    }
    picture = {};
    lock.lock();
    drawing_ = false;
    // A GL surface learns its window's new size only at its next swap, so
    // the first picture at a new size may come out at the old one: that
    // one is drawn again.
    if (size != drawn_size) {
      drawn_size = size;
      wanted_ = true;
    }
    // Events Xlib read while drawing no longer wake the main loop's watch
    // of the descriptor, so they are taken here; an Expose among them is
    // drawn again.
    if (XEventsQueued(display_, QueuedAlready) > 0) drain_events_locked();
    changed_.notify_all();
  }
}

}  // namespace wq
