#include "desktop/startup/main_window.h"

#include <gdk/gdk.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "core/store/paths.h"
#include "desktop/app_core/app.h"
#include "desktop/config/app_permissions.h"
#include "desktop/shell/start_trace.h"
#include "desktop/shell/web_window.h"
#include "desktop/startup/app_setup.h"
#include "desktop/startup/exit_sequence.h"
#include "desktop/subsystems/subsystem_table.h"
#include "player/present_gles.h"

namespace wq {

void focus_main_window(App& app) {
  WebWindow* window = app.shell.window("main");
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

void take_handed_files(App& app, const std::vector<std::string>& files) {
  for (const Subsystem* subsystem : subsystems())
    if (subsystem->take_files) subsystem->take_files(app, files);
}

namespace {

// WebKit composites the page with OpenGL. On one of Mesa's software
// renderers (no GPU driver, a virtual machine, a virtual X server) each new
// kind of layer first has its shaders compiled on the processor, which held
// the first frame of a dialog back by up to two seconds; there the page is
// drawn on the processor outright, which shows it at once.
bool composite_on_gpu(App& app) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return true;
  const std::string name = gdk_display_get_name(display);
  // GTK may have opened another display than the early look-up's.
  const std::string renderer = app.early_renderer.valid() && app.early_renderer_display == name
                                   ? app.early_renderer.get()
                                   : gles_renderer_on(name);
  app.window_renderer = renderer;
  if (!is_software_renderer(renderer)) return true;
  std::fprintf(stderr, "Wrenquill draws its page on the processor: the OpenGL renderer is %s.\n",
               renderer.c_str());
  return false;
}

// The window's first show, the page's load and the first frame drawn after
// the show, for the start trace.
void trace_window_milestones(WebWindow& window) {
  GtkWidget* toplevel = GTK_WIDGET(window.gtk_window());
  g_signal_connect(toplevel, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     start_trace("window shown");
                     GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
                     if (!clock) return FALSE;
                     static gulong painted = 0;
                     painted = g_signal_connect(clock, "after-paint",
                                                G_CALLBACK(+[](GdkFrameClock* clock, gpointer) {
                                                  start_trace("window painted");
                                                  g_signal_handler_disconnect(clock, painted);
                                                }),
                                                nullptr);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window.web_view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) start_trace("page committed");
                     if (event == WEBKIT_LOAD_FINISHED) start_trace("page loaded");
                   }),
                   nullptr);
}

}  // namespace

std::future<std::string> start_renderer_look_up(const char* display_name) {
  if (!display_name || !*display_name) return {};
  return std::async(std::launch::async, [name = std::string(display_name)] {
    std::string renderer = gles_renderer_on(name);
    start_trace("renderer looked up");
    return renderer;
  });
}

Result<void> make_main_window(App& app, const WindowConfig& config) {
  if (!app.shell.has_display()) return {};
  std::string origin = app.app_server->origin();
  const CommandChannel& channel = *app.commands->channel;
  WindowOptions options;
  options.url = origin;
  options.background = Rgba{0, 0, 0, 0};
  options.transparent = false;
  options.drag_drop_enabled = false;  // dropping is the drop target's business
  // The page learns its command channel before any of its scripts run.
  // WebKit's patterns cannot name a port (one with a port never matches), so
  // the script itself checks the page's origin; and the main frame never
  // leaves the app server's origin.
  options.start_scripts = {channel_page_script(origin, channel.origin(), channel.secret(), config.label)};
  options.script_origins = {"http://localhost/*"};
  options.home_origin = origin;
  options.gpu_compositing = composite_on_gpu(app);
  start_trace("renderer looked at");
  if (app.context.default_icon) options.icon = &*app.context.default_icon;
  auto created = app.shell.create_window(config, options);
  if (!created) return fail(created.error());
  start_trace("main window made");
  if (start_trace_enabled()) trace_window_milestones(**created);
  return {};
}

Result<void> open_main_window(App& app, const WindowConfig& config) {
  std::string origin = app.app_server->origin();
  const CommandChannel& channel = *app.commands->channel;
  // Test tools read the channel from a private file; only its path is
  // printed, never the secret. A build with the test commands, or a
  // test-only program's run, writes it beside a window too, so end-to-end
  // tests reach the real window's screen.
  if (!app.shell.has_display() || test_commands_built() || app.channel_file_beside_window) {
    auto file = ChannelFile::write(channel_file_path(app.paths->app_data_dir), channel.origin(),
                                   channel.secret(), origin);
    if (!file) return fail(file.error());
    app.channel_file.emplace(std::move(*file));
    std::fprintf(stderr, "Wrenquill's command channel: %s\n", app.channel_file->path().c_str());
  }
  if (!app.shell.has_display()) {
    // A browser's page gets the channel from its address: the fragment
    // carries a one-time token that the page exchanges for the secret.
    auto token = app.commands->channel->issue_page_token();
    if (!token) return fail(token.error());
    std::fprintf(stderr, "Wrenquill is serving its page at %s\n",
                 page_address_with_token(origin, channel.origin(), *token).c_str());
    return {};
  }

  WebWindow* made = app.shell.window(config.label);
  if (!made) return fail("the main window was not made");
  WebWindow& window = *made;

  // Drops are taken on the window's own X11 window.
  if (window.native_handle() == 0) return fail("the main window has no X11 window to take drops on");
  for (const Subsystem* subsystem : subsystems()) {
    if (!subsystem->on_window) continue;
    subsystem->on_window(app, window);
    start_trace(std::string(subsystem->name) + " took the window");
  }
  window.add_event_listener([&app](WindowEvent event) { on_main_window_event(app, event); });
  g_signal_connect(window.gtk_window(), "map-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     run_after_show(*static_cast<App*>(data));
                     return FALSE;
                   }),
                   &app);
  window.set_background(window_background(window.theme()));

  // The page shows the window once its theme is applied; if it has not after
  // the delay, the window shows itself.
  auto delay = show_fallback_delay();
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        WebWindow* window = static_cast<App*>(data)->shell.window("main");
        if (window && !window->is_visible()) window->show();
        return G_SOURCE_REMOVE;
      },
      &app, nullptr);
  return {};
}

}  // namespace wq
