/*
 * Runs a command to its end while two collectors drain its output, polling for cancellation, the
 * time limit and the child's exit.
 */
#include "core/process/run_collected.h"

#include <chrono>
#include <thread>

#include "core/process/child_registry.h"
#include "core/process/collect_pipe.h"

namespace wq {

Result<CollectedRun> run_collected(ToolCommand command, const std::atomic<bool>* cancel,
                                   std::optional<std::chrono::milliseconds> time_limit) {
  const auto started = std::chrono::steady_clock::now();
  command.stdin_to(Stdio::null).stdout_to(Stdio::pipe).stderr_to(Stdio::pipe);
  auto spawned = spawn_child(command);
  if (!spawned) return fail(std::move(spawned.error()));
  ChildProcess& child = spawned->process;
  // Held until the function returns, so the exit step can kill the child during the whole wait.
  const ChildRegistration registration = child.register_child();
  // Pictures can be large: keep all of standard output, the tail of errors.
  PipeCollector out(std::move(*spawned->stdout_pipe), std::size_t{1} << 30);
  PipeCollector err(std::move(*spawned->stderr_pipe));
  CollectedRun run;
  while (true) {
    // Checked before the exit status: a cancel seen here wins even if the child has just ended.
    if (cancel && cancel->load()) {
      child.kill();
      return fail(Error::canceled());
    }
    if (time_limit && std::chrono::steady_clock::now() - started > *time_limit) {
      child.kill();
      // Rounded up, so a limit of 1500 ms reads "2 s" and one below a second never reads "0 s".
      return fail(command.program().filename().string() + " didn't finish within " +
                  std::to_string(std::chrono::ceil<std::chrono::seconds>(*time_limit).count()) + " s");
    }
    auto exited = child.try_wait();
    if (!exited) return fail(std::move(exited.error()));
    if (*exited) {
      run.status = **exited;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The joins wait for both pipes to close, so output written just before the exit is included.
  run.out = out.join();
  run.err = err.join();
  return run;
}

}  // namespace wq
