// Another program for the drop tests: a window that, dragged from, offers
// the `text/uri-list` and the plain text it was given (either may be "-" for
// none), as a file manager or a browser would over XDND.
//   drag_source_probe <x> <y> <uri-list|-> <text|->

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Kept for the whole run, since give reads them each time a drop target asks, long after main has
// set them up.
std::string uri_list;
std::string text;

// info is the number main registered with each target: 0 for the URI list, 1 for the text ones.
void give(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  const std::string& bytes = info == 0 ? uri_list : text;
  if (info == 0) {
    // The 8 is the size of one unit in bits: the list goes out as plain bytes, just as given.
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  } else {
    // GTK converts the text to whichever text target was asked for.
    gtk_selection_data_set_text(data, bytes.c_str(), static_cast<gint>(bytes.size()));
  }
}

void told(GdkDragContext*, GdkDragAction action, gpointer) {
  std::printf("%s\n", action == GDK_ACTION_COPY ? "copy" : action == GDK_ACTION_MOVE ? "move" : "none");
  // Flushed per line, because stdout to a pipe is buffered and a waiting test would see nothing
  // until exit.
  std::fflush(stdout);
}

// Each drag has its own context, so the signal is connected anew when a drag begins.
void began(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "action-changed", G_CALLBACK(told), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Counted after gtk_init, which takes GTK's own options out of argv.
  if (argc != 5) return 2;
  std::string uri_arg = argv[3];
  std::string text_arg = argv[4];

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  if (uri_arg != "-") {
    uri_list = uri_arg;
    gtk_target_list_add(targets, gdk_atom_intern_static_string("text/uri-list"), 0, 0);
  }
  if (text_arg != "-") {
    text = text_arg;
    gtk_target_list_add_text_targets(targets, 1);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source probe");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  gtk_drag_source_set_target_list(area, targets);
  // The area holds its own reference to the list by now.
  gtk_target_list_unref(targets);
  g_signal_connect(area, "drag-begin", G_CALLBACK(began), nullptr);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(give), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
