#pragma once
// The program's entry: assembles the shell (single instance first), builds
// the application context, widens the page's policy for the avatar host, runs
// the setup hook and the event loop, and ends the process when the exit
// sequence is done.

namespace wq {

// What a test-only program changes of the program's run.
struct RunOptions {
  // The command channel's file is written beside a window too, so that an
  // end-to-end test can call the commands of the real window.
  bool channel_file_beside_window = false;
};

// Never returns: the process ends with the loop's exit code (or starts again
// in place when a restart was asked for).
[[noreturn]] void run_app(int argc, char** argv, RunOptions options = {});

}  // namespace wq
