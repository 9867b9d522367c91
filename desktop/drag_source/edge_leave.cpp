#include "desktop/drag_source/edge_leave.h"

#include <gtk/gtk.h>

#include <utility>

namespace wq {
namespace {

using Left = std::function<void()>;

gboolean on_leave(GtkWidget*, GdkEventCrossing* crossing, gpointer data) {
  // A grab's own crossings and moves onto a window inside the view are no
  // leaving; nor is a leave onto a window lying over the view, which the
  // carry never took as going out.
  if (crossing->mode != GDK_CROSSING_NORMAL || crossing->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  if ((crossing->state & GDK_BUTTON1_MASK) == 0) return FALSE;
  const int width = gdk_window_get_width(crossing->window);
  const int height = gdk_window_get_height(crossing->window);
  if (crossing->x >= 0 && crossing->y >= 0 && crossing->x < width && crossing->y < height) return FALSE;
  (*static_cast<Left*>(data))();
  return FALSE;  // the web view still hears of the leave
}

}  // namespace

void tell_edge_leaves(GtkWidget* web_view, std::function<void()> left) {
  gtk_widget_add_events(web_view, GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect_data(
      web_view, "leave-notify-event", G_CALLBACK(on_leave), new Left(std::move(left)),
      [](gpointer data, GClosure*) { delete static_cast<Left*>(data); }, GConnectFlags{});
}

}  // namespace wq
