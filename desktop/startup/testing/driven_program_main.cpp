// The program, for end-to-end tests that call the commands of its real
// window: the same program with one difference, it writes its command
// channel's file (channel.json, owner-only, removed at exit) beside its
// window as a window-less run does, so that a test reaches the screen the
// page would play on. Built with the tests; never installed, never what a
// user runs.

#include "desktop/startup/run_app.h"

int main(int argc, char** argv) {
  wq::run_app(argc, argv, {.channel_file_beside_window = true});
}
