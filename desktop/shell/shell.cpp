#include "desktop/shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "desktop/shell/main_thread.h"
#include "desktop/shell/opener.h"

namespace wq {
Shell::Shell(int& argc, char**& argv) {
  g_set_prgname("wrenquill");
  mark_main_thread();
  // The player's screen is an X11 child window, so the window is an X11
  // window too (XWayland on a Wayland desktop).
  gdk_set_allowed_backends("x11");
  // A display that cannot be opened is not an error: the program then runs
  // without a window.
  has_display_ = gtk_init_check(&argc, &argv);
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Caught from the start, so a signal that comes while start-up still runs
  // ends the program through the exit sequence once the loop turns.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer data) -> gboolean {
          static_cast<Shell*>(data)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
}

Shell::~Shell() {
  windows_.clear();
  closed_windows_.clear();
  g_main_loop_unref(static_cast<GMainLoop*>(loop_));
}

Result<WebWindow*> Shell::create_window(const WindowConfig& config, const WindowOptions& options) {
  if (!has_display_) return fail("there is no display to open a window on");
  if (windows_.contains(config.label)) return fail("a window labelled " + config.label + " exists already");
  auto created = WebWindow::create(config, options, [](const std::string& uri) { (void)open_url(uri); });
  if (!created) return fail(created.error());
  WebWindow* window = created->get();
  std::string label = config.label;
  window->add_event_listener([this, label](WindowEvent event) { on_window_event(label, event); });
  windows_.emplace(label, std::move(*created));
  return window;
}

WebWindow* Shell::window(const std::string& label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

void Shell::post(std::function<void()> task) {
  post_to_main(std::move(task));
}

void Shell::exit(int code) {
  post([this, code] {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    emit(RunEvent{RunEvent::Kind::exit_requested, {}, {}});
    g_main_loop_quit(static_cast<GMainLoop*>(loop_));
  });
}

void Shell::request_restart() {
  restart_requested_ = true;
  exit(0);
}

void Shell::on_window_event(const std::string& label, WindowEvent event) {
  emit(RunEvent{RunEvent::Kind::window, label, event});
  if (event != WindowEvent::destroyed) return;
  // Keep the object alive until the loop ends: GTK is still inside its signal.
  auto found = windows_.find(label);
  if (found != windows_.end()) {
    closed_windows_.push_back(std::move(found->second));
    windows_.erase(found);
  }
  // The last window gone ends the program.
  if (windows_.empty()) exit(0);
}

void Shell::emit(const RunEvent& event) {
  if (on_run_event_) on_run_event_(event);
}

int Shell::run(std::function<void(const RunEvent&)> on_run_event) {
  on_run_event_ = std::move(on_run_event);
  g_main_loop_run(static_cast<GMainLoop*>(loop_));
  // From here on the exit sequence runs: calls still waiting, and any that
  // come later, are refused rather than run beside it.
  close_main_queue();
  emit(RunEvent{RunEvent::Kind::exit, {}, {}});
  return exit_code_;
}

}  // namespace wq
