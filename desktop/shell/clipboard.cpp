/*
 * Moves plain text to and from the default display's CLIPBOARD selection through GTK.
 */
#include "desktop/shell/clipboard.h"

#include <gtk/gtk.h>

namespace wq {

Result<void> write_clipboard_text(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return fail("The clipboard isn't available without a display.");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Leave the text with a clipboard manager, when one runs, so it outlives us.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

std::optional<std::string> read_clipboard_text() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // GTK runs the main loop while it waits for the owner of the text, so other events can be
  // handled before this returns. The string returned is ours to free.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
  if (!text) return std::nullopt;
  std::string out = text;
  g_free(text);
  return out;
}

}  // namespace wq
