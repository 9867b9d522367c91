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
// only weakly, so the screen never lives longer for it; the screen reads
// every event that comes, so the descriptor doesn't stay readable.
class ScreenEventWatch {
 public:
  static void start(const std::shared_ptr<ScreenWindow>& screen) {
    auto* watch = new ScreenEventWatch(screen);  // ends itself when the screen goes
    g_unix_fd_add(screen->connection_fd(), G_IO_IN, &ScreenEventWatch::on_readable, watch);
  }

 private:
  explicit ScreenEventWatch(std::weak_ptr<ScreenWindow> screen) : screen_(std::move(screen)) {}

  static gboolean on_readable(int, GIOCondition, gpointer data) {
    auto* self = static_cast<ScreenEventWatch*>(data);
    std::shared_ptr<ScreenWindow> screen = self->screen_.lock();
    if (!screen) {
      delete self;
      return G_SOURCE_REMOVE;
    }
    screen->handle_events();
    return G_SOURCE_CONTINUE;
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
