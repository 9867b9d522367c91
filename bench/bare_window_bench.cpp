// The yardstick for the program's start-up: a bare GTK window with a WebKit
// view that loads a small static page and shows itself once the page has
// loaded, as the program's page shows its window once its first view is in.
// bench/startup_time.py times it beside the program. Runs until closed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title></head>"
    "<body style='background:#f4f4f2;font:14px sans-serif'><h1>A static page</h1>"
    "<p>Nothing but text.</p></body></html>";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show_all(GTK_WIDGET(window));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  gtk_main();
  return 0;
}
