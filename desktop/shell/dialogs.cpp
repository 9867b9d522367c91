#include "desktop/shell/dialogs.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "desktop/shell/scripted_dialogs.h"

namespace wq {

namespace {

// Without a display only an end-to-end test's scripted answers can stand in.
Error no_display() {
  return Error("Dialogs aren't available without a display.");
}

// GTK's file chooser shows its location entry as a path is begun (Ctrl+L,
// or "/" typed) and gives it the focus before it is drawn. A key whose
// release comes before the next frame (a quick keystroke, a busy machine)
// then goes to an entry that isn't realized yet, and GTK writes a critical
// complaint on standard error. The entry is realized first, as its next
// frame would have, so the release finds it ready.
gboolean realize_focus_before_release(GtkWidget* window, GdkEventKey*, gpointer) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (focus && !gtk_widget_get_realized(focus) && gtk_widget_is_visible(focus)) gtk_widget_realize(focus);
  return FALSE;
}

// The native chooser hides the dialog it shows where no portal is used:
// it is found among the toplevels, as the file chooser dialog over `parent`.
void guard_chooser_dialog(GtkWindow* parent) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* window = static_cast<GtkWindow*>(item->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || gtk_window_get_transient_for(window) != parent) continue;
    if (g_object_get_data(G_OBJECT(window), "wq-release-guard")) continue;
    g_object_set_data(G_OBJECT(window), "wq-release-guard", window);
    g_signal_connect(window, "key-release-event", G_CALLBACK(realize_focus_before_release), nullptr);
  }
  g_list_free(windows);
}

}  // namespace

void open_file_dialog(GtkWindow* parent, const OpenDialogOptions& options, OpenDialogDone done) {
  if (!gdk_display_get_default()) {
    const auto& scripted = scripted_dialogs_folder();
    if (!scripted) return done(fail(no_display()));
    return done(scripted_open_answer(*scripted, options));
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      if (extension == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
        continue;
      }
      // Match the extension in any letter case, as users name files.
      std::string pattern = "*.";
      for (char c : extension) {
        if (g_ascii_isalpha(c)) {
          pattern += '[';
          pattern += g_ascii_tolower(c);
          pattern += g_ascii_toupper(c);
          pattern += ']';
        } else {
          pattern += c;
        }
      }
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  if (options.default_path) {
    std::filesystem::path path(*options.default_path);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* done = static_cast<OpenDialogDone*>(data);
        std::optional<std::vector<std::string>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          chosen.emplace();
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          for (GSList* item = files; item; item = item->next) {
            chosen->push_back(static_cast<char*>(item->data));
            g_free(item->data);
          }
          g_slist_free(files);
        }
        (*done)(std::move(chosen));
        g_object_unref(dialog);  // the reference the show took over
      }),
      new OpenDialogDone(std::move(done)),
      +[](gpointer data, GClosure*) { delete static_cast<OpenDialogDone*>(data); }, G_CONNECT_DEFAULT);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  guard_chooser_dialog(parent);
}

void message_dialog(GtkWindow* parent, const MessageOptions& options, MessageDone done) {
  if (!gdk_display_get_default()) {
    const auto& scripted = scripted_dialogs_folder();
    if (!scripted) return done(fail(no_display()));
    return done(scripted_message_answer(*scripted, options));
  }
  GtkMessageType type = options.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                        : options.kind == MessageKind::error ? GTK_MESSAGE_ERROR
                                                             : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  std::vector<std::string> buttons =
      options.buttons.empty() ? std::vector<std::string>{"OK"} : options.buttons;
  // Each button answers its index; added last label first, so the
  // affirmative one ends up rightmost as GTK lays buttons out.
  for (size_t i = buttons.size(); i-- > 0;)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<gint>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        // Closing the box gives a negative response: no choice.
        (*static_cast<MessageDone*>(data))(response >= 0 ? std::optional(static_cast<size_t>(response))
                                                         : std::nullopt);
        gtk_widget_destroy(GTK_WIDGET(dialog));
      }),
      new MessageDone(std::move(done)),
      +[](gpointer data, GClosure*) { delete static_cast<MessageDone*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace wq
