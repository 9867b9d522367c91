#pragma once
// A started child process and how it is started.
//
// Every child runs in a process group of its own (its id is the group's id),
// so killing it kills the whole tree it started. The state shared with the
// child registry remembers whether the child was reaped: once it was, its id
// may belong to another process and is never signalled again.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/base/unique_fd.h"
#include "core/process/tool_command.h"

namespace wq {

// How a child ended: by itself with an exit code, or killed by a signal.
struct ExitStatus {
  int code = 0;    // meaningful when `signal` is 0
  int signal = 0;  // the signal that killed the child, 0 when it exited

  bool success() const { return signal == 0 && code == 0; }
  // "exit code 1", "killed by signal SIGKILL".
  std::string describe() const;
};

class ChildRegistry;
class ChildRegistration;

namespace process_detail {

// Shared by the process object and the registry. `mutex` guards the reap:
// a signal is only sent while `reaped` is false and the lock is held.
struct ChildState {
  explicit ChildState(pid_t id) : pid(id) {}
  const pid_t pid;
  std::mutex mutex;
  bool reaped = false;
  ExitStatus status;

  // Kills the child's process group unless the child was reaped.
  void kill_group();
  // Kills the group and reaps the child (blocking until it has ended).
  void kill_and_reap();
  // Blocks until the child has ended and reaps it.
  Result<ExitStatus> wait();
  // The status when the child has ended (reaping it), none while it runs.
  Result<std::optional<ExitStatus>> try_wait();
};

}  // namespace process_detail

// A running (or ended) child. Destroying it neither kills nor waits for the
// child; a child that still runs is reaped in the background when it ends,
// so no zombie is left behind. Safe to use from several threads.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid);
  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return state_->pid; }
  // Blocks until the child has ended.
  Result<ExitStatus> wait();
  // The exit status when the child has ended, none while it still runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Kills the child and its whole process tree, then waits for the child to
  // end. Reports nothing; a child that already ended is left alone.
  void kill();
  // Records the child in the process-wide registry (or the one given) until
  // the registration is dropped, so that exit kills its tree.
  ChildRegistration register_child();
  ChildRegistration register_child(ChildRegistry& registry);

  const std::shared_ptr<process_detail::ChildState>& state() const { return state_; }

 private:
  void release();
  std::shared_ptr<process_detail::ChildState> state_;
};

// What `spawn_child` hands back: the process and the ends of the pipes the
// command asked for (the child's stdin to write, its stdout and stderr to read).
struct SpawnedTool {
  ChildProcess process;
  std::optional<UniqueFd> stdin_pipe;
  std::optional<UniqueFd> stdout_pipe;
  std::optional<UniqueFd> stderr_pipe;
};

// Starts the command. The child is not registered. Fails with the system's
// error when the program cannot be started (not found, not executable, ...).
Result<SpawnedTool> spawn_child(const ToolCommand& command);

}  // namespace wq
