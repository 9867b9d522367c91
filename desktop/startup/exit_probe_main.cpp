// The real program with one extra child process started through the child
// registry before it runs: `sh -c 'sleep 300 & sleep 301'`, not tied to our
// life, so only the exit sequence's killing of every registered tree ends it
// and its background grandchild. Prints the child's process group on
// standard output. Used by the end-to-end tests; not installed.

#include <cstdio>

#include "core/base/leak_check.h"
#include "core/process/child_process.h"
#include "core/process/child_registry.h"
#include "core/process/tool_command.h"
#include "desktop/startup/run_app.h"

int main(int argc, char** argv) {
  wq::ToolCommand command("/bin/sh");
  command.args({"-c", "sleep 300 & sleep 301"}).die_with_parent(false);
  auto spawned = wq::spawn_child(command);
  if (!spawned) {
    std::fprintf(stderr, "start the probe child: %s\n", spawned.error().text().c_str());
    return 1;
  }
  // Kept registered for the whole run, never freed.
  wq::keep_out_of_leak_check(
      new wq::ChildRegistration(wq::child_registry().register_child(spawned->process)));
  std::printf("%d\n", spawned->process.pid());
  std::fflush(stdout);
  wq::keep_out_of_leak_check(new wq::ChildProcess(std::move(spawned->process)));
  wq::run_app(argc, argv);
}
