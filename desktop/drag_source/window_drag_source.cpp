#include "desktop/drag_source/window_drag_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>

#include "desktop/drag_source/drag_files.h"

namespace wq {
namespace {

constexpr const char* uri_list_target = "text/uri-list";

// One drag out of the window. It keeps itself (`self`) until its end; a
// receiver's request that waits for files with the main loop running holds
// it too, since the drag can end inside that wait (the receiver gives up
// and finishes the drop).
struct OutgoingDrag {
  std::shared_ptr<OutgoingDrag> self;
  WindowDrag drag;
  GtkWidget* widget = nullptr;
  GtkWidget* pressed = nullptr;
  GdkDragContext* context = nullptr;
  DragFacts facts;
  bool let_go = false;
  bool failed = false;
  bool reported = false;
  bool waiting_for_files = false;
  std::vector<gulong> handlers;
};

bool button_down(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

int64_t window_pid(Display* display, Window window) {
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return 0;
  Atom type{};
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int64_t pid = 0;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 1)
      pid = static_cast<int64_t>(*reinterpret_cast<long*>(data));
    XFree(data);
  }
  return pid;
}

// Runs the main loop for up to `most` (the window keeps painting and
// answering while a file is waited for).
void pump_main_loop(std::chrono::milliseconds most) {
  GMainLoop* loop = g_main_loop_new(nullptr, false);
  guint timer = g_timeout_add(
      static_cast<guint>(most.count()),
      +[](gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  (void)timer;
  g_main_loop_unref(loop);
}

void report(OutgoingDrag* outgoing) {
  if (std::exchange(outgoing->reported, true)) return;
  for (gulong handler : outgoing->handlers) g_signal_handler_disconnect(outgoing->widget, handler);
  outgoing->handlers.clear();
  // Ended while a receiver still waited for a file: it got nothing.
  if (outgoing->waiting_for_files) outgoing->facts.paths_refused = true;
  if (outgoing->facts.paths_refused && !outgoing->facts.receiver)
    outgoing->facts.receiver = receiver_name(pid_under_pointer());
  auto ended = std::move(outgoing->drag.ended);
  DragFacts facts = outgoing->facts;
  g_object_unref(outgoing->widget);
  if (outgoing->pressed) g_object_unref(outgoing->pressed);
  // The drag's state goes now, or when a wait for its files inside a
  // receiver's request has returned.
  std::shared_ptr<OutgoingDrag> last = std::move(outgoing->self);
  if (ended) ended(facts);
}

void note_let_go(OutgoingDrag& outgoing) {
  if (std::exchange(outgoing.let_go, true)) return;
  int64_t pid = pid_under_pointer();
  if (pid == getpid()) outgoing.facts.own_drop = true;
  if (!outgoing.facts.own_drop && outgoing.drag.let_go) outgoing.drag.let_go();
}

void give_data(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint, gpointer user) {
  const std::shared_ptr<OutgoingDrag> kept = static_cast<OutgoingDrag*>(user)->self;
  if (!kept || context != kept->context) return;
  OutgoingDrag& outgoing = *kept;
  // A receiver asking while the button is still held gets nothing: nothing
  // is made before the drop.
  if (button_down(outgoing.widget)) return;
  note_let_go(outgoing);
  outgoing.waiting_for_files = true;
  HandedFiles handed = wait_for_files(outgoing.drag.items, outgoing.drag.wait_bound, pump_main_loop,
                                      [&] { return outgoing.reported || outgoing.failed; });
  outgoing.waiting_for_files = false;
  // The drag ended or failed meanwhile: nobody is left to hand anything to.
  if (outgoing.reported || outgoing.failed) return;
  if (handed.failure) outgoing.facts.failure = handed.failure;
  if (!handed.all_made) {
    outgoing.facts.paths_refused = true;
    outgoing.facts.receiver = receiver_name(pid_under_pointer());
    return;
  }
  if (handed.paths.empty()) return;
  std::string list = uri_list_of(handed.paths);
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
  outgoing.facts.paths_given = true;
}

gboolean drag_failed(GtkWidget*, GdkDragContext* context, GtkDragResult result, gpointer user) {
  auto& outgoing = *static_cast<OutgoingDrag*>(user);
  if (context != outgoing.context) return false;
  outgoing.failed = true;
  if (result == GTK_DRAG_RESULT_USER_CANCELLED) {
    outgoing.facts.called_off = true;
  } else {
    note_let_go(outgoing);
  }
  return true;  // no slide back of the picture: the files stay where they are
}

// Hands `widget` the left button's release the system drag took, at the
// pointer's place. It is queued, not dispatched here: the drag's own grab
// is still being let go while drag-end runs, and would take it.
void hand_release(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window || !gtk_widget_get_realized(widget)) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  double x = 0, y = 0, root_x = 0, root_y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(window, pointer, &x, &y, &mask);
  gdk_window_get_device_position_double(gdk_get_default_root_window(), pointer, &root_x, &root_y, nullptr);
  GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = true;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.x_root = root_x;
  event->button.y_root = root_y;
  // The state before the release: the button still held.
  event->button.state = (mask & GDK_MODIFIER_MASK) | GDK_BUTTON1_MASK;
  event->button.button = 1;
  gdk_event_set_device(event, pointer);
  gdk_event_set_source_device(event, pointer);
  gdk_event_put(event);
  gdk_event_free(event);
}

void drag_end(GtkWidget*, GdkDragContext* context, gpointer user) {
  auto* outgoing = static_cast<OutgoingDrag*>(user);
  if (context != outgoing->context) return;
  // A drop a program accepted ends with a chosen action; a failed drag
  // was noted by drag-failed before.
  if (!outgoing->failed && gdk_drag_context_get_selected_action(context) != 0) {
    note_let_go(*outgoing);
    outgoing->facts.taken = true;
  }
  // The source never deletes anything, even when a receiver answers "move".
  if (outgoing->pressed) hand_release(outgoing->pressed);
  report(outgoing);
}

void set_picture(GdkDragContext* context, const std::string& png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  bool decoded =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  decoded = gdk_pixbuf_loader_close(loader, nullptr) && decoded;
  GdkPixbuf* picture = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture) {
    gtk_drag_set_icon_pixbuf(context, picture, gdk_pixbuf_get_width(picture) / 2,
                             gdk_pixbuf_get_height(picture) / 2);
  }
  g_object_unref(loader);
}

// The picture follows the pointer, and slides back to where the drag began
// when a receiver fails the drop. A press while it passes over the window
// (the user taking the clip again at once) belongs to the window, so the
// picture takes none.
void let_presses_through(GdkDragContext* context) {
  GdkWindow* picture = gdk_drag_context_get_drag_window(context);
  if (!picture) return;
  cairo_region_t* nothing = cairo_region_create();
  gdk_window_input_shape_combine_region(picture, nothing, 0, 0);
  cairo_region_destroy(nothing);
}

}  // namespace

int64_t pid_under_pointer() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return 0;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Window root = DefaultRootWindow(display);
  Window unused_root{}, unused_child{};
  int x = 0, y = 0, local_x = 0, local_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, root, &unused_root, &unused_child, &x, &y, &local_x, &local_y, &mask)) return 0;
  // The top-most mapped window at the pointer, passing over override-redirect
  // ones (the drag's own picture follows the pointer), then down its
  // windows until one names its process.
  Window parent{}, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &unused_root, &parent, &children, &count)) return 0;
  Window top = None;
  for (unsigned int i = count; i-- > 0 && top == None;) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (x >= attributes.x && x < attributes.x + attributes.width && y >= attributes.y &&
        y < attributes.y + attributes.height)
      top = children[i];
  }
  if (children) XFree(children);
  for (Window window = top; window != None;) {
    if (int64_t pid = window_pid(display, window)) return pid;
    Window child = None;
    if (!XQueryPointer(display, window, &unused_root, &child, &x, &y, &local_x, &local_y, &mask)) break;
    window = child;
  }
  return 0;
}

Result<void> start_window_drag(GtkWidget* widget, WindowDrag drag) {
  if (!button_down(widget)) return fail(released_early_sentence);
  auto owned = std::make_shared<OutgoingDrag>();
  OutgoingDrag* outgoing = owned.get();
  outgoing->self = std::move(owned);
  outgoing->drag = std::move(drag);
  outgoing->widget = GTK_WIDGET(g_object_ref(widget));
  // GTK hands the drag's own widget a release at the drag's end, not a
  // widget inside it that took the press.
  if (outgoing->drag.pressed && outgoing->drag.pressed != widget)
    outgoing->pressed = GTK_WIDGET(g_object_ref(outgoing->drag.pressed));

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, gdk_atom_intern_static_string(uri_list_target), GTK_TARGET_OTHER_APP, 0);
  outgoing->handlers = {
      g_signal_connect(widget, "drag-data-get", G_CALLBACK(give_data), outgoing),
      g_signal_connect(widget, "drag-failed", G_CALLBACK(drag_failed), outgoing),
      g_signal_connect(widget, "drag-end", G_CALLBACK(drag_end), outgoing),
  };
  outgoing->context = gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!outgoing->context) {
    outgoing->drag.ended = nullptr;
    report(outgoing);
    return fail("The drag couldn't begin.");
  }
  set_picture(outgoing->context, outgoing->drag.picture);
  let_presses_through(outgoing->context);
  return {};
}

}  // namespace wq
