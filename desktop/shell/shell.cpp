#include "desktop/shell/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "desktop/shell/main_thread.h"
#include "desktop/shell/opener.h"
#include "desktop/shell/settings_store.h"

namespace wq {

namespace {

// Set by the handler of an ending signal, and never cleared: a restart
// that was asked for before it must not start the program again.
std::atomic<bool> end_signal_seen{false};
int end_signal_pipe[2] = {-1, -1};

void on_end_signal(int) {
  end_signal_seen.store(true);
  const int saved = errno;
  const char byte = 1;
  (void)!write(end_signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void Shell::watch_end_signals() {
  if (end_signal_pipe[0] < 0 && pipe2(end_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_unix_fd_add(
      end_signal_pipe[0], G_IO_IN,
      [](int fd, GIOCondition, gpointer data) -> gboolean {
        char bytes[16];
        while (read(fd, bytes, sizeof bytes) > 0) {
        }
        static_cast<Shell*>(data)->exit(0);
        return G_SOURCE_CONTINUE;
      },
      this);
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool Shell::restart_requested() const {
  // A signal that came during the exit sequence, when the loop no longer
  // turns, still ends the program instead of starting it again.
  return restart_requested_ && !end_signal_seen.load();
}

Shell::Shell(int& argc, char**& argv) {
  g_set_prgname("wrenquill");
  mark_main_thread();
  // The player's screen is an X11 child window, so the window is an X11
  // window too (XWayland on a Wayland desktop).
  gdk_set_allowed_backends("x11");
  // The program chose before its first thread (run_app); a shell made
  // alone, as in tests, chooses here.
  keep_gtk_choices_in_memory_without_session_bus();
  // A display that cannot be opened is not an error: the program then runs
  // without a window.
  has_display_ = gtk_init_check(&argc, &argv);
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Caught from the start, so a signal that comes while start-up still runs
  // ends the program through the exit sequence once the loop turns.
  watch_end_signals();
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
