/*
 * Binds the page's named shell commands to native actions. Each entry pairs a plugin command key
 * with a signature of typed arguments and a handler that reads them from the shell call. The
 * window, link, clipboard and restart handlers answer before they return; the two dialogs move the
 * call into a callback that answers once a choice or a failure comes back. Handlers keep a
 * reference to the app and look the main window up at each call, so none holds a window pointer
 * between calls.
 */
#include "desktop/startup/page_shell_functions.h"

#include <glib.h>

#include "desktop/app_core/app.h"
#include "desktop/config/plugin_manifests.h"
#include "desktop/shell/clipboard.h"
#include "desktop/shell/dialogs.h"
#include "desktop/shell/opener.h"

namespace wq {

namespace {

// Takes `optional` before `list`, while ArgType is filled with `list` first; the two are both
// bool, so swapping them would compile unnoticed. `record` names a registered record reader and
// matters for record arguments.
ArgSpec arg(std::string key, ArgKind kind, bool optional = false, bool list = false,
            std::string record = {}) {
  return ArgSpec{std::move(key), ArgType{kind, std::move(record), list, optional}};
}

// The page's main window, for the calls that act on it.
WebWindow* page_window(App& app) {
  // May be null, so callers check it before acting on the window; the dialogs pass null on as
  // their parent.
  return app.shell.window("main");
}

// Ends a call whose action yields no value: success becomes null, failure the error's text.
void answer_result(CommandCall& call, const Result<void>& result) {
  call.answer(result ? Answer::null() : Answer::error(result.error().text()));
}

// The reader returns what is wrong with a value, or nothing when it is well formed. The dialog's
// open handler takes `name` and `extensions` out of each filter without checking them again, so
// loosening a test here would make those conversions throw. An empty list of extensions passes.
void register_dialog_filter_reader() {
  register_record_reader("DialogFilter", [](const nlohmann::json& value) -> std::optional<std::string> {
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
      return "invalid type: expected a filter with a name";
    if (!value.contains("extensions") || !value["extensions"].is_array())
      return "invalid type: expected a filter with a list of extensions";
    for (const auto& extension : value["extensions"])
      if (!extension.is_string()) return "invalid type: expected extensions as text";
    return std::nullopt;
  });
}

void add_window_functions(ShellFunctions& functions, App& app) {
  functions.add(plugin_command_key("core:app", "version"), {},
                [&app](ShellCall& shell) { shell.call.answer(Answer::of(app.context.config.version)); });
  // Showing is an error without a window, unlike the theme and full screen calls below, which then
  // do nothing and answer null.
  functions.add(plugin_command_key("core:window", "show"), {}, [&app](ShellCall& shell) {
    WebWindow* window = page_window(app);
    if (!window) return shell.call.answer(Answer::error("There is no window to show."));
    window->show();
    shell.call.answer(Answer::null());
  });
  functions.add(plugin_command_key("core:window", "set_theme"), {false, {arg("theme", ArgKind::text, true)}},
                [&app](ShellCall& shell) {
                  auto name = shell.args.optional<std::string>("theme");
                  // Stays empty when the page names no theme, and that empty value is passed on to
                  // the window. An empty `name` equals neither text below and also skips the error
                  // branch.
                  std::optional<Theme> theme;
                  if (name == "light")
                    theme = Theme::light;
                  else if (name == "dark")
                    theme = Theme::dark;
                  else if (name)
                    return shell.call.answer(Answer::error("A theme is light, dark or none."));
                  WebWindow* window = page_window(app);
                  if (window) window->set_theme(theme);
                  shell.call.answer(Answer::null());
                });
  functions.add(plugin_command_key("core:window", "set_fullscreen"),
                {false, {arg("value", ArgKind::boolean)}}, [&app](ShellCall& shell) {
                  WebWindow* window = page_window(app);
                  if (window) window->set_fullscreen(shell.args.get<bool>("value"));
                  shell.call.answer(Answer::null());
                });
}

void add_dialog_functions(ShellFunctions& functions, App& app) {
  // `filters` is an optional list of records; its record name must match the one given to
  // register_record_reader.
  Signature open{
      false,
      {arg("title", ArgKind::text, true), arg("filters", ArgKind::record, true, true, "DialogFilter"),
       arg("defaultPath", ArgKind::text, true), arg("multiple", ArgKind::boolean, true),
       arg("directory", ArgKind::boolean, true)}};
  functions.add(plugin_command_key("dialog", "open"), open, [&app](ShellCall& shell) {
    OpenDialogOptions options;
    options.title = shell.args.optional<std::string>("title").value_or("");
    if (shell.args.has("filters"))
      for (const auto& filter : shell.args.json("filters"))
        options.filters.push_back(
            {filter["name"].get<std::string>(), filter["extensions"].get<std::vector<std::string>>()});
    options.default_path = shell.args.optional<std::string>("defaultPath");
    options.multiple = shell.args.optional<bool>("multiple").value_or(false);
    options.directory = shell.args.optional<bool>("directory").value_or(false);
    WebWindow* window = page_window(app);
    // The callback gives the answer, so it shares ownership of the call instead of referring to
    // `shell`. From here on `shell.call` is moved from and must not be answered.
    auto call = std::make_shared<CommandCall>(std::move(shell.call));
    open_file_dialog(window ? window->gtk_window() : nullptr, options,
                     [call](Result<std::optional<std::vector<std::string>>> chosen) {
                       if (!chosen) return call->answer(Answer::error(chosen.error().text()));
                       // A choice is answered as a list even when it holds one path; no choice is
                       // answered as null.
                       call->answer(*chosen ? Answer::of(**chosen) : Answer::null());
                     });
  });
  Signature message{false,
                    {arg("message", ArgKind::text), arg("title", ArgKind::text, true),
                     arg("kind", ArgKind::text, true), arg("buttons", ArgKind::text, true),
                     arg("okLabel", ArgKind::text, true), arg("cancelLabel", ArgKind::text, true),
                     arg("yesLabel", ArgKind::text, true), arg("noLabel", ArgKind::text, true)}};
  functions.add(plugin_command_key("dialog", "message"), message, [&app](ShellCall& shell) {
    MessageOptions options;
    options.message = shell.args.get<std::string>("message");
    options.title = shell.args.optional<std::string>("title").value_or("Wrenquill");
    auto kind = shell.args.optional<std::string>("kind").value_or("info");
    // "info" sets nothing and leaves the kind MessageOptions starts with; an unknown word is
    // refused before a box opens.
    if (kind == "warning")
      options.kind = MessageKind::warning;
    else if (kind == "error")
      options.kind = MessageKind::error;
    else if (kind != "info")
      return shell.call.answer(Answer::error("A message is of the kind info, warning or error."));
    // With labels the box answers the chosen label (null when closed);
    // without, true when OK was chosen.
    const auto ok = shell.args.optional<std::string>("okLabel");
    const auto cancel = shell.args.optional<std::string>("cancelLabel");
    const auto yes = shell.args.optional<std::string>("yesLabel");
    const auto no = shell.args.optional<std::string>("noLabel");
    // Any one label changes the answer from a boolean to a text, and makes the `buttons` argument
    // go unread.
    const bool labelled = ok || cancel || yes || no;
    if (yes || no) {
      // Yes and no come together and exclude an OK label, but a cancel label may join them.
      if (!yes || !no || ok) return shell.call.answer(Answer::error("A question has a yes and a no label."));
      // A question gets a third button even without a cancel label: yes "Remove" and no "Keep"
      // give Remove, Keep, Cancel, and choosing index 1 answers "Keep".
      options.buttons = {*yes, *no, cancel.value_or("Cancel")};
    } else if (labelled) {
      // One label is enough, the other falls back: a cancel label "Keep" alone gives OK and Keep.
      options.buttons = {ok.value_or("OK"), cancel.value_or("Cancel")};
    } else {
      // "ok" leaves the buttons as MessageOptions has them.
      auto buttons = shell.args.optional<std::string>("buttons").value_or("ok");
      if (buttons == "ok-cancel")
        options.buttons = {"OK", "Cancel"};
      else if (buttons != "ok")
        return shell.call.answer(Answer::error("A message has the buttons ok or ok-cancel."));
    }
    WebWindow* window = page_window(app);
    auto call = std::make_shared<CommandCall>(std::move(shell.call));
    // The labels are copied into the callback, since `options` ends with this handler.
    message_dialog(window ? window->gtk_window() : nullptr, options,
                   [call, labelled, labels = options.buttons](Result<std::optional<size_t>> chosen) {
                     if (!chosen) return call->answer(Answer::error(chosen.error().text()));
                     // Index 0 is the OK button. A closed box holds no index, which compares
                     // unequal to 0 and so answers false, as Cancel does.
                     if (!labelled) return call->answer(Answer::of(*chosen == std::optional<size_t>(0)));
                     // The index is into the same list the box was given, so the order of the
                     // buttons above decides which label is answered.
                     call->answer(*chosen ? Answer::of(labels[**chosen]) : Answer::null());
                   });
  });
}

}  // namespace

std::optional<std::string> openable_link(std::string_view url, const CommandAcl& acl) {
  // GLib needs a terminated string, which a string_view doesn't promise.
  std::string text(url);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  bool https = g_strcmp0(g_uri_get_scheme(parsed), "https") == 0 && host && *host;
  gchar* normalised = g_uri_to_string(parsed);
  std::string link = normalised ? normalised : "";
  g_free(normalised);
  g_uri_unref(parsed);
  // The scope is checked on the normalised text, and that same text is returned, so the address
  // opened is exactly the one that was checked.
  if (!https || !acl.url_in_scope(plugin_command_key("opener", "open_url"), link)) return std::nullopt;
  return link;
}

// The handlers capture `app` by reference, so it must outlive `functions`.
void add_page_shell_functions(ShellFunctions& functions, App& app) {
  register_dialog_filter_reader();
  add_window_functions(functions, app);
  add_dialog_functions(functions, app);
  functions.add(plugin_command_key("opener", "open_url"), {false, {arg("url", ArgKind::text)}},
                [](ShellCall& shell) {
                  // The scope comes from the call's own permission list, so this handler needs
                  // nothing of the app.
                  auto link = openable_link(shell.args.get<std::string>("url"), shell.acl);
                  if (!link) return shell.call.answer(Answer::error("Wrenquill opens only https links."));
                  answer_result(shell.call, open_url(*link));
                });
  functions.add(plugin_command_key("clipboard-manager", "write_text"), {false, {arg("text", ArgKind::text)}},
                [](ShellCall& shell) {
                  answer_result(shell.call, write_clipboard_text(shell.args.get<std::string>("text")));
                });
  functions.add(plugin_command_key("process", "restart"), {}, [&app](ShellCall& shell) {
    // The answer goes first: the page would otherwise wait on a process
    // that is gone.
    shell.call.answer(Answer::null());
    app.shell.request_restart();
  });
}

}  // namespace wq
