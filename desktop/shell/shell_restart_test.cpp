// A restart asked for is dropped when an ending signal comes during the exit
// sequence, after the loop stopped turning: the signal's sender waits for the
// program to end, not for a new one.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "desktop/shell/shell.h"

namespace wq {
namespace {

// Runs one shell, which asks for a restart, to its end and exits with 1 when
// the restart stands. One shell per process: its main queue closes for good.
[[noreturn]] void run_shell_asking_for_restart(bool signal_during_exit) {
  int argc = 1;
  char name[] = "wrenquill";
  char* args[] = {name, nullptr};
  char** argv = args;
  Shell shell(argc, argv);
  shell.post([&shell] { shell.request_restart(); });
  shell.run([&](const RunEvent& event) {
    if (event.kind == RunEvent::Kind::exit && signal_during_exit) raise(SIGTERM);
  });
  std::_Exit(shell.restart_requested() ? 1 : 0);
}

TEST(ShellRestart, ASignalDuringTheExitSequenceEndsTheProgramInstead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_shell_asking_for_restart(false), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(run_shell_asking_for_restart(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wq
