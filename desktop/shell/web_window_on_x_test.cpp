// The shell's web window on a real display: a private Xvfb, GTK and WebKit on
// the test's thread, the window's pixels read back from the X server.

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "desktop/shell/web_window.h"
#include "desktop/testing/gtk_on_x.h"

namespace wq {
namespace {

class WebWindowOnX : public testing::GtkOnX {
 protected:
  // Runs GTK's loop until `done` holds; false when a minute passes first
  // (a wait for a loaded machine, not a timing check).
  static bool spin_until(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      while (g_main_context_iteration(nullptr, false)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

struct FirstPicture {
  GtkWidget* window = nullptr;
  gulong painted = 0;
  std::optional<uint32_t> centre;  // 0xRRGGBB, as the X server holds it
};

// The colour at the window's centre once GTK has painted the mapped window
// for the first time: what the screen shows first.
void read_first_picture(FirstPicture& first) {
  g_signal_connect(
      first.window, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        auto* first = static_cast<FirstPicture*>(data);
        GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
        first->painted = g_signal_connect(
            clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* clock, gpointer data) {
              auto* first = static_cast<FirstPicture*>(data);
              g_signal_handler_disconnect(clock, first->painted);
              GdkWindow* window = gtk_widget_get_window(first->window);
              gdk_display_sync(gdk_window_get_display(window));
              GdkPixbuf* pixel = gdk_pixbuf_get_from_window(window, gdk_window_get_width(window) / 2,
                                                            gdk_window_get_height(window) / 2, 1, 1);
              if (!pixel) return;
              const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
              first->centre = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
              g_object_unref(pixel);
            }),
            first);
        return FALSE;
      }),
      &first);
}

// As the program's main window: made hidden, its page loaded, then changed
// and the show asked for at once. The first picture on the screen is the
// page's, never the empty window with the page drawn into it a moment later.
TEST_F(WebWindowOnX, AHiddenWindowShowsWithItsPageAlreadyDrawn) {
  WindowConfig config;
  config.label = "first-picture";
  config.title = "First picture";
  config.size = {480, 320};
  config.visible = false;
  WindowOptions options;
  options.url = "data:text/html,<body style='margin:0;background:%23cc0033'></body>";
  options.background = Rgba{0, 0, 255, 255};
  options.gpu_compositing = false;
  // The page changes what it shows before it asks, so a frame always comes.
  options.first_frame_wait_ms = 60'000;
  auto made = WebWindow::create(config, options, {});
  ASSERT_TRUE(made) << made.error().message();
  WebWindow& window = **made;

  bool loaded = false;
  g_signal_connect(window.web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                   }),
                   &loaded);
  ASSERT_TRUE(spin_until([&] { return loaded; }));

  FirstPicture first;
  first.window = GTK_WIDGET(window.gtk_window());
  read_first_picture(first);
  webkit_web_view_evaluate_javascript(window.web_view(), "document.body.textContent = 'Rows'", -1, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  window.show();
  ASSERT_TRUE(spin_until([&] { return first.centre.has_value(); }));
  EXPECT_EQ(*first.centre, 0xcc0033u) << std::hex << "the first picture's centre is #" << *first.centre;
}

}  // namespace
}  // namespace wq
