// Another program for the drag tests: a window that takes a dropped
// `text/uri-list` as a file manager would and prints, for each file, a line
// "file <size> <sha256> <path>" (or "nothing" when the drop gave no data),
// then "done". With "move" it answers the drop as a move, asking the source
// to delete what it gave. With "give-up" it waits 1.5 s for the files, as a
// receiver with a short patience does, then prints "gave up" and finishes
// the drop as failed. Each answer to the drag moving over it (that it takes
// the drop) is said on standard error, "answered", once it has been sent.
//   drop_target_probe <x> <y> <copy|move|give-up>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool move_answer = false;
bool gives_up = false;
// The drop whose files are still awaited, 0 once it is finished.
GdkDragContext* awaited = nullptr;

std::string sha256_of(const char* path, long long& size) {
  std::ifstream in(path, std::ios::binary);
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  std::vector<char> buffer(1 << 16);
  size = 0;
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    g_checksum_update(sum, reinterpret_cast<const guchar*>(buffer.data()), in.gcount());
    size += in.gcount();
  }
  std::string digest = in.bad() ? "unreadable" : g_checksum_get_string(sum);
  g_checksum_free(sum);
  return digest;
}

gboolean motion(GtkWidget* window, GdkDragContext* context, gint, gint, guint time, gpointer) {
  gdk_drag_status(context, move_answer ? GDK_ACTION_MOVE : GDK_ACTION_COPY, time);
  // Sent before it is told: only a drag that has heard the answer drops
  // when the button is let go.
  gdk_display_flush(gtk_widget_get_display(window));
  std::fprintf(stderr, "answered\n");
  return true;
}

gboolean give_up(gpointer time) {
  if (!awaited) return G_SOURCE_REMOVE;
  GdkDragContext* context = std::exchange(awaited, nullptr);
  std::printf("gave up\n");
  std::fflush(stdout);
  gtk_drag_finish(context, false, false, GPOINTER_TO_UINT(time));
  g_object_unref(context);
  return G_SOURCE_REMOVE;
}

gboolean drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  if (gives_up) {
    awaited = GDK_DRAG_CONTEXT(g_object_ref(context));
    g_timeout_add(1500, give_up, GUINT_TO_POINTER(time));
  }
  return true;
}

void received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
              gpointer) {
  if (gives_up) {
    if (context != awaited) return;  // too late: the drop was given up
    g_object_unref(std::exchange(awaited, nullptr));
  }
  gchar** uris = gtk_selection_data_get_length(data) > 0 ? gtk_selection_data_get_uris(data) : nullptr;
  if (!uris || !uris[0]) std::printf("nothing\n");
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    long long size = 0;
    std::string digest = path ? sha256_of(path, size) : "not-a-file";
    std::printf("file %lld %s %s\n", size, digest.c_str(), path ? path : *uri);
    g_free(path);
  }
  g_strfreev(uris);
  std::printf("done\n");
  std::fflush(stdout);
  gtk_drag_finish(context, true, move_answer, time);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) return 2;
  move_answer = std::string(argv[3]) == "move";
  gives_up = std::string(argv[3]) == "give-up";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drop target probe");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(window, GtkDestDefaults(0), targets, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  g_signal_connect(window, "drag-motion", G_CALLBACK(motion), nullptr);
  g_signal_connect(window, "drag-drop", G_CALLBACK(drop), nullptr);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(received), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
