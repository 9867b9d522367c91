#pragma once
// The desktop shell: the GTK main loop with the program's windows, or, when no
// display can be opened, the same main loop with no window at all (the page is
// then opened in a browser). One Shell per process, made by the program's
// entry; it outlives everything that holds a reference to it.
//
// Thread rules: `exit`, `request_restart`, `post` and `has_display` may be
// called from any thread; everything else runs on the main thread.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/base/error.h"
#include "desktop/config/app_config.h"
#include "desktop/shell/web_window.h"

namespace wq {

// Events of the main loop as the run-event handler sees them.
struct RunEvent {
  enum class Kind { exit_requested, exit, window };
  Kind kind;
  std::string window_label;  // for Kind::window
  WindowEvent window_event = WindowEvent::close_requested;
};

class Shell {
 public:
  // Opens the display when there is one (GTK is initialised then).
  Shell(int& argc, char**& argv);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  bool has_display() const { return has_display_; }

  // Creates a window from its configuration; the shell keeps it until it is
  // destroyed. Fails without a display.
  Result<WebWindow*> create_window(const WindowConfig& config, const WindowOptions& options);
  // The window with that label, or none (not created yet, or already gone).
  WebWindow* window(const std::string& label) const;

  // Runs `task` on the main thread (at once when called there).
  void post(std::function<void()> task);

  // Ends the main loop with `code`; the run-event handler sees ExitRequested
  // and then, after the loop, Exit.
  void exit(int code);
  // Ends like exit(0) and then starts the program again in place, unless
  // SIGINT, SIGTERM or SIGHUP came meanwhile.
  void request_restart();
  bool restart_requested() const;

  // Runs the main loop until exit; SIGINT, SIGTERM and SIGHUP (caught from
  // construction on) end it the same way as closing the window. Returns the exit code after `on_run_event` has
  // handled Exit.
  int run(std::function<void(const RunEvent&)> on_run_event);

 private:
  void watch_end_signals();
  void on_window_event(const std::string& label, WindowEvent event);
  void emit(const RunEvent& event);

  bool has_display_ = false;
  void* loop_ = nullptr;  // GMainLoop
  std::function<void(const RunEvent&)> on_run_event_;
  std::map<std::string, std::unique_ptr<WebWindow>> windows_;
  std::vector<std::unique_ptr<WebWindow>> closed_windows_;
  int exit_code_ = 0;
  bool exiting_ = false;
  std::atomic<bool> restart_requested_ = false;
};

}  // namespace wq
