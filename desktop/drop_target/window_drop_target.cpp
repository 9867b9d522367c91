/*
 * Takes drags from other programs over a GTK window and turns them into drag events for the
 * handler. The first motion of a drag asks for its data, on_data turns that into an offer, and
 * later motions and the drop answer from this stored offer. One DropState per window holds the
 * current drag and its phase, and all the signal handlers share it. File paths are asked for once
 * more at the drop, so that drop ends in on_data, while links and virtual files are handed over in
 * on_drop itself.
 */
#include "desktop/drop_target/window_drop_target.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace wq {
namespace {

constexpr const char* uri_list_target = "text/uri-list";
// In order of preference: the first one the drag offers is used.
constexpr const char* text_targets[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};

// One drag over the window at a time: what it offers is read once, when
// it first comes over the window, and decides every answer after.
struct DropState {
  DropHandler handler;
  GtkWidget* window = nullptr;
  GdkDragContext* drag = nullptr;  // the drag being read or offered, referenced
  // A drag goes from reading to offered once its data is decided, and to dropping only when paths
  // are read again. forget returns to idle from any phase.
  enum class Phase { idle, reading, offered, dropping } phase = Phase::idle;
  std::optional<std::string> uri_list;
  std::optional<std::string> text;
  DropOffer offer;
  DragPosition position;
  // The id of the waiting send_leave, or 0 when none waits.
  guint leave_source = 0;

  // Gives back the reference on the drag and clears all that was read from it. A waiting leave is
  // not touched; that is for the callers to remove.
  void forget() {
    if (drag) g_object_unref(drag);
    drag = nullptr;
    phase = Phase::idle;
    uri_list.reset();
    text.reset();
    offer = std::monostate{};
  }
  ~DropState() {
    // send_leave would otherwise run later with a pointer to this deleted state.
    if (leave_source) g_source_remove(leave_source);
    forget();
  }
  bool offers_something() const { return !std::holds_alternative<std::monostate>(offer); }
  void send(const DragEvent& event) const {
    if (handler.on_drag_event) handler.on_drag_event(event);
  }
};

GdkAtom offered_target(GdkDragContext* drag, const char* name) {
  GdkAtom atom = gdk_atom_intern_static_string(name);
  for (GList* each = gdk_drag_context_list_targets(drag); each; each = each->next) {
    if (GDK_POINTER_TO_ATOM(each->data) == atom) return atom;
  }
  return GDK_NONE;
}

GdkAtom offered_text_target(GdkDragContext* drag) {
  for (const char* name : text_targets) {
    if (GdkAtom atom = offered_target(drag, name); atom != GDK_NONE) return atom;
  }
  return GDK_NONE;
}

DragPosition position_in(GtkWidget* widget, int x, int y) {
  // GTK gives positions in logical pixels: at a scale factor of 2, (100, 50) becomes (200, 100).
  double scale = gtk_widget_get_scale_factor(widget);
  return {x * scale, y * scale};
}

void answer(DropState& state, guint time) {
  // An action of 0 tells the source that a drop here would do nothing.
  gdk_drag_status(state.drag, state.offers_something() ? GDK_ACTION_COPY : GdkDragAction(0), time);
}

// What has been read decides the offer; drag-enter tells the page.
void decide(DropState& state, guint time) {
  auto accepts = [&](std::string_view name) {
    // Without a handler for virtual files none are accepted, so such a drag isn't offered to the
    // page.
    return state.handler.accepts_virtual_file && state.handler.accepts_virtual_file(name);
  };
  state.offer = decide_drop_offer(state.uri_list, state.text, accepts);
  state.phase = DropState::Phase::offered;
  // A refused drag sends no enter, and the leave and over events are held back by the same test,
  // so the page sees matching pairs.
  if (state.offers_something()) state.send(DragEnter{offer_entries(state.offer), state.position});
  answer(state, time);
}

std::optional<std::string> raw_data(GtkSelectionData* data) {
  gint length = gtk_selection_data_get_length(data);
  // A negative length is GTK's sign that the source gave no data.
  if (length < 0) return std::nullopt;
  if (static_cast<std::size_t>(length) > max_dropped_text) return std::string();  // too long to look at
  const guchar* bytes = gtk_selection_data_get_data(data);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::optional<std::string> text_data(GtkSelectionData* data) {
  gint length = gtk_selection_data_get_length(data);
  if (length < 0) return std::nullopt;
  if (static_cast<std::size_t>(length) > max_dropped_text) return std::string();
  // The text comes back converted to UTF-8 in memory that must be freed here, or as null when it
  // can't be converted.
  guchar* text = gtk_selection_data_get_text(data);
  if (!text) return std::nullopt;
  std::string copy(reinterpret_cast<const char*>(text));
  g_free(text);
  return copy;
}

void end_drop(DropState& state, GdkDragContext* drag, bool taken, guint time) {
  // The first false says the source must not delete its data: the drop is a copy. The drag is
  // finished before forget gives back the reference that keeps it alive.
  gtk_drag_finish(drag, taken, false, time);
  state.forget();
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  // A motion shows that the drag is still here, so a leave waiting from just before is dropped.
  if (state.leave_source) {
    g_source_remove(state.leave_source);
    state.leave_source = 0;
  }
  state.position = position_in(widget, x, y);
  if (drag != state.drag) {
    // A new drag has replaced one whose leave hadn't been sent yet; the page hears of that leave
    // first.
    if (state.drag && state.offers_something()) state.send(DragLeave{});
    state.forget();
    state.drag = GDK_DRAG_CONTEXT(g_object_ref(drag));
    // Set before the data is asked for, since on_data goes by the phase.
    state.phase = DropState::Phase::reading;
    // Until what it offers is read the drag gets no effect.
    gdk_drag_status(drag, GdkDragAction(0), time);
    GdkAtom target = offered_target(drag, uri_list_target);
    if (target == GDK_NONE) target = offered_text_target(drag);
    // Nothing readable is offered: decide settles on a refusal right away, and later motions
    // repeat it.
    if (target == GDK_NONE) {
      decide(state, time);
      return true;
    }
    // The data arrives later in on_data, which gives the real answer.
    gtk_drag_get_data(widget, drag, target, time);
    return true;
  }
  if (state.phase == DropState::Phase::offered) {
    if (state.offers_something()) state.send(DragOver{state.position});
    answer(state, time);
  } else {
    gdk_drag_status(drag, GdkDragAction(0), time);
  }
  // True marks the window as a drop zone; GTK sends drag-leave only after such an answer.
  return true;
}

void on_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer user) {
  auto& state = *static_cast<DropState*>(user);
  // Data asked for on behalf of an earlier drag may arrive late and must not mix with the current
  // one.
  if (drag != state.drag) return;
  bool uri_list = gtk_selection_data_get_target(data) == gdk_atom_intern_static_string(uri_list_target);
  if (state.phase == DropState::Phase::reading) {
    if (uri_list) {
      state.uri_list = raw_data(data).value_or("");
      // A list with nothing the window takes: the drag's text may hold links.
      auto offer = decide_drop_offer(state.uri_list, std::nullopt, [&](std::string_view name) {
        return state.handler.accepts_virtual_file && state.handler.accepts_virtual_file(name);
      });
      if (std::holds_alternative<std::monostate>(offer)) {
        if (GdkAtom text = offered_text_target(drag); text != GDK_NONE) {
          // The phase stays reading, so the text comes back through this same function and takes
          // the other branch.
          gtk_drag_get_data(widget, drag, text, time);
          return;
        }
      }
    } else {
      state.text = text_data(data);
    }
    // Decided from both the list and the text, where the text is set only if the list was missing
    // or of no use.
    decide(state, time);
    return;
  }
  if (state.phase == DropState::Phase::dropping && uri_list) {
    // The paths are read again at the drop: the source may give other ones now.
    std::optional<std::string> list = raw_data(data);
    // Only paths matter in this phase, so virtual files are turned down here.
    DropOffer now = decide_drop_offer(list, std::nullopt, [](std::string_view) { return false; });
    std::vector<std::string> paths;
    if (auto* offered = std::get_if<OfferedPaths>(&now)) paths = std::move(offered->paths);
    state.send(DragDrop{std::move(paths), state.position});
    end_drop(state, drag, true, time);
  }
}

gboolean send_leave(gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  // The source ends with this return, so its id must not be kept for a later g_source_remove.
  state.leave_source = 0;
  // A drop is waiting for its paths and still needs the state; on_data ends it.
  if (state.phase == DropState::Phase::dropping) return G_SOURCE_REMOVE;
  if (state.offers_something()) state.send(DragLeave{});
  state.forget();
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget*, GdkDragContext* drag, guint, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  // One waiting leave is enough, and a leave of some other drag says nothing about this one.
  if (drag != state.drag || state.leave_source) return;
  // GTK sends a leave right before a drop: the leave counts only when no
  // drop follows.
  state.leave_source = g_idle_add(send_leave, &state);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  // This is the drop that the leave came right before, so the page must not be told the drag went
  // away.
  if (state.leave_source) {
    g_source_remove(state.leave_source);
    state.leave_source = 0;
  }
  state.position = position_in(widget, x, y);
  // A drop that comes before its offer is decided is turned down. The page got no enter for it, so
  // no leave is owed either.
  if (drag != state.drag || state.phase != DropState::Phase::offered) {
    gtk_drag_finish(drag, false, false, time);
    if (drag == state.drag) state.forget();
    return true;
  }
  // Moved out of the state, so it is still at hand for the result given to end_drop.
  DropOffer offer = std::exchange(state.offer, std::monostate{});
  if (std::holds_alternative<OfferedPaths>(offer)) {
    // Put back until on_data has the fresh list; the drag stays unfinished until then.
    state.offer = std::move(offer);
    state.phase = DropState::Phase::dropping;
    gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string(uri_list_target), time);
    return true;
  }
  if (auto* links = std::get_if<OfferedLinks>(&offer)) {
    state.send(DragDrop{links->links, state.position});
  } else if (auto* files = std::get_if<OfferedVirtualFiles>(&offer)) {
    // The page hears of the drop first, with no paths, and then the files go to their own handler
    // to be received.
    state.send(DragDrop{{}, state.position});
    if (state.handler.receive_virtual_files) state.handler.receive_virtual_files(files->files);
  }
  // A drag that offered nothing usable is reported to its source as not taken.
  end_drop(state, drag, !std::holds_alternative<std::monostate>(offer), time);
  return true;
}

}  // namespace

void take_window_drops(GtkWidget* window, DropHandler handler) {
  // The window owns the state: it is deleted along with the window's data, and the signal handlers
  // below use the plain pointer.
  auto* state = new DropState{};
  state->handler = std::move(handler);
  state->window = window;
  GtkTargetEntry targets[] = {
      {const_cast<gchar*>(uri_list_target), GTK_TARGET_OTHER_APP, 0},
      {const_cast<gchar*>(text_targets[0]), GTK_TARGET_OTHER_APP, 1},
      {const_cast<gchar*>(text_targets[1]), GTK_TARGET_OTHER_APP, 1},
      {const_cast<gchar*>(text_targets[2]), GTK_TARGET_OTHER_APP, 1},
  };
  // With no defaults GTK answers nothing by itself, so the handlers must set the status, ask for
  // the data and finish the drag. GTK_TARGET_OTHER_APP above keeps out drags that start in this
  // program.
  gtk_drag_dest_set(window, GtkDestDefaults(0), targets, G_N_ELEMENTS(targets), GDK_ACTION_COPY);
  g_object_set_data_full(G_OBJECT(window), "wrenquill-drop-target", state,
                         [](gpointer data) { delete static_cast<DropState*>(data); });
  g_signal_connect(window, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_data), state);
  g_signal_connect(window, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(window, "drag-drop", G_CALLBACK(on_drop), state);
}

}  // namespace wq
