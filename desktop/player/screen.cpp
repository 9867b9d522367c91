#include "desktop/player/screen.h"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "desktop/app_core/app.h"
#include "desktop/shell/web_window.h"
#include "player/present_gles.h"

namespace wq {

namespace {

// The main loop's watch of the screen's X connection. It holds the screen
// only weakly, so the screen never lives longer for it. Should the screen
// not read its events (it answers false), the descriptor would stay
// readable, so the watch stops and a short timer tries again, instead of
// spinning.
class ScreenEventWatch {
 public:
  static void start(const std::shared_ptr<ScreenWindow>& screen) {
    auto* watch = new ScreenEventWatch(screen);  // ends itself when the screen goes
    watch->watch_descriptor();
  }

 private:
  explicit ScreenEventWatch(std::weak_ptr<ScreenWindow> screen) : screen_(std::move(screen)) {}

  void watch_descriptor() {
    std::shared_ptr<ScreenWindow> screen = screen_.lock();
    if (!screen) {
      delete this;
      return;
    }
    g_unix_fd_add(screen->connection_fd(), G_IO_IN, &ScreenEventWatch::on_readable, this);
  }

  // What to do after one attempt: go on, wait for the lock, or end.
  enum class Next { readable, retry, end };

  Next pump() {
    std::shared_ptr<ScreenWindow> screen = screen_.lock();
    if (!screen) return Next::end;
    return screen->handle_events() ? Next::readable : Next::retry;
  }

  static gboolean on_readable(int, GIOCondition, gpointer data) {
    auto* self = static_cast<ScreenEventWatch*>(data);
    switch (self->pump()) {
      case Next::readable:
        return G_SOURCE_CONTINUE;
      case Next::retry:
        g_timeout_add(5, &ScreenEventWatch::on_retry, self);
        return G_SOURCE_REMOVE;
      case Next::end:
        delete self;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_retry(gpointer data) {
    auto* self = static_cast<ScreenEventWatch*>(data);
    switch (self->pump()) {
      case Next::readable:
        self->watch_descriptor();
        return G_SOURCE_REMOVE;
      case Next::retry:
        return G_SOURCE_CONTINUE;
      case Next::end:
        delete self;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_REMOVE;
  }

  std::weak_ptr<ScreenWindow> screen_;
};

}  // namespace

void watch_screen_events(const std::shared_ptr<ScreenWindow>& screen) {
  ScreenEventWatch::start(screen);
}

void register_screen(App& app) {
  app.state.manage(std::make_shared<Screen>());
}

Result<void> put_screen_in_window(App& app, WebWindow& main_window) {
  std::shared_ptr<Screen> screen = app.state.get<Screen>();
  if (!screen) return fail("the screen's state is missing");
  const unsigned long parent = main_window.native_handle();
  if (parent == 0) return fail("the main window has no X11 window");
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("there is no display");
  DrawChoice choice = draw_choice(std::getenv("WRENQUILL_DRAW"));
  // On a software renderer the screen draws in software unless told
  // otherwise; when the window's look-up found one, the screen needn't make
  // an OpenGL context of its own to find that out again (20 ms and more).
  if (!choice.forced && app.window_renderer && is_software_renderer(*app.window_renderer)) choice.gpu = false;
  auto window = ScreenWindow::create(gdk_display_get_name(display), parent, choice);
  if (!window) return fail(window.error());
  watch_screen_events(*window);
  // Kept for the whole run: the scale is read while the window may already be going.
  GtkWidget* widget = GTK_WIDGET(g_object_ref(main_window.gtk_window()));
  std::lock_guard lock(screen->lock);
  screen->window = std::move(*window);
  screen->device_scale = [widget] { return static_cast<double>(gtk_widget_get_scale_factor(widget)); };
  return {};
}

void close_screen(App& app) {
  std::shared_ptr<Screen> screen = app.state.get<Screen>();
  if (!screen) return;
  std::lock_guard lock(screen->lock);
  if (screen->window) screen->window->close_drawing();
}

}  // namespace wq
