/*
 * Starts tools with fork and exec, and later waits for, kills and reaps them. spawn_child hands
 * the command to a single long-lived thread, which prepares everything, forks, and waits on a
 * report pipe that tells whether the exec worked. The resulting ChildProcess shares a ChildState
 * holding the process id, its lock and the `reaped` flag. Signals are sent and the child is reaped
 * under that lock, because once a child is reaped its id may belong to another process. Each child
 * leads its own process group, so a kill also reaches descendants that stayed in it.
 */
#include "core/process/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "core/process/child_registry.h"
#include "core/process/find_executable.h"

extern char** environ;

namespace wq {

namespace {

ExitStatus status_from_wait(int raw) {
  ExitStatus status;
  if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  } else if (WIFEXITED(raw)) {
    status.code = WEXITSTATUS(raw);
  }
  return status;
}

// Everything the child needs, prepared before the fork: after it, the child
// may only call async-signal-safe functions.
struct Launch {
  std::string program;
  std::vector<std::string> argument_storage;
  std::vector<std::string> environment_storage;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::optional<std::string> working_folder;
  bool die_with_parent = true;
};

Result<Launch> prepare_launch(const ToolCommand& command) {
  Launch launch;
  const std::string program = command.program().string();
  if (program.empty()) return fail("no program given");
  if (program.find('/') == std::string::npos) {
    auto found = find_executable(program);
    if (!found) return fail(system_error(ENOENT));
    launch.program = found->string();
  } else {
    launch.program = program;
  }
  launch.argument_storage.push_back(program);
  for (const auto& value : command.arguments()) launch.argument_storage.push_back(value);

  const auto& changes = command.env_changes();
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view pair(*entry);
    const auto equals = pair.find('=');
    const std::string name(pair.substr(0, equals));
    // A changed variable is left out here and added below only if it has a value, so a change
    // without one removes the variable.
    if (changes.contains(name)) continue;
    launch.environment_storage.emplace_back(pair);
  }
  for (const auto& [name, value] : changes)
    if (value) launch.environment_storage.push_back(name + "=" + *value);

  // Pointers into the strings are taken only now that no more are added, since a growing vector
  // would move them. Moving the Launch keeps them valid, as the vectors hand over their buffers; a
  // copy would still point into the original.
  for (auto& value : launch.argument_storage) launch.argv.push_back(value.data());
  launch.argv.push_back(nullptr);
  for (auto& value : launch.environment_storage) launch.envp.push_back(value.data());
  launch.envp.push_back(nullptr);
  if (command.working_folder()) launch.working_folder = command.working_folder()->string();
  launch.die_with_parent = command.dies_with_parent();
  return launch;
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Both ends are close-on-exec from the start, so a fork and exec elsewhere in the program can't
// leak them into another tool. For the report pipe this is also what signals a successful exec.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(system_error(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The child's end of one standard stream, and the parent's end when piped.
struct StreamEnds {
  UniqueFd child_end;  // invalid: inherit
  std::optional<UniqueFd> parent_end;
};

Result<StreamEnds> stream_ends(Stdio stdio, bool child_reads) {
  StreamEnds ends;
  if (stdio == Stdio::inherit) return ends;
  if (stdio == Stdio::null) {
    const int fd = ::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (fd < 0) return fail(system_error(errno));
    ends.child_end.reset(fd);
    return ends;
  }
  auto pipe = make_pipe();
  if (!pipe) return fail(pipe.error());
  if (child_reads) {
    ends.child_end = std::move(pipe->read_end);
    ends.parent_end = std::move(pipe->write_end);
  } else {
    ends.child_end = std::move(pipe->write_end);
    ends.parent_end = std::move(pipe->read_end);
  }
  return ends;
}

// Sends the errno to the parent over the report pipe. `_exit` skips the exit handlers and stream
// buffers copied from the parent, which must not be run or flushed a second time.
[[noreturn]] void child_fail(int report_fd, int error_number) {
  ssize_t ignored = ::write(report_fd, &error_number, sizeof error_number);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(const Launch& launch, const int (&stdio)[3], int report_fd, pid_t parent) {
  ::setpgid(0, 0);
  if (launch.die_with_parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl took effect, no death signal will ever come; the changed
    // parent id shows that.
    if (::getppid() != parent) ::_exit(127);
  }
  // Signals ignored or blocked in this program must not stay so in the child
  // (an ignored SIGPIPE would change how tools end when a reader goes away).
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int number = 1; number < NSIG; ++number) {
    if (number == SIGKILL || number == SIGSTOP) continue;
    ::sigaction(number, &default_action, nullptr);
  }
  for (int target = 0; target < 3; ++target) {
    const int fd = stdio[target];
    if (fd < 0) continue;
    // dup2 clears close-on-exec on the copy but does nothing when both numbers are equal, so the
    // flag has to be cleared by hand.
    if (fd == target) {
      ::fcntl(fd, F_SETFD, 0);
    } else if (::dup2(fd, target) < 0) {
      child_fail(report_fd, errno);
    }
  }
  if (launch.working_folder && ::chdir(launch.working_folder->c_str()) != 0) child_fail(report_fd, errno);
  // Descriptors that libraries opened without close-on-exec stay out of the child.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    // Fallback for a kernel without this call: a limit of 1024 marks 3 to 1023, and an unknown or
    // larger one stops at 65535. The descriptors are marked, not closed, so the report pipe still
    // works until the exec.
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd)
      if (fd != report_fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
  child_fail(report_fd, errno);
}

Result<SpawnedTool> spawn_here(const ToolCommand& command) {
  auto launch = prepare_launch(command);
  if (!launch) return fail(launch.error());
  auto in = stream_ends(command.stdin_stdio(), true);
  if (!in) return fail(in.error());
  auto out = stream_ends(command.stdout_stdio(), false);
  if (!out) return fail(out.error());
  auto err = stream_ends(command.stderr_stdio(), false);
  if (!err) return fail(err.error());
  auto report = make_pipe();
  if (!report) return fail(report.error());

  const int stdio[3] = {in->child_end.get(), out->child_end.get(), err->child_end.get()};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return fail(system_error(errno));
  if (pid == 0) exec_child(*launch, stdio, report->write_end.get(), parent);

  // Also set the group from this side, so it exists before anyone signals it.
  ::setpgid(pid, pid);
  // While the parent holds its own write end, the read below could never see the end of the pipe.
  report->write_end.reset();
  in->child_end.reset();
  out->child_end.reset();
  err->child_end.reset();

  int child_error = 0;
  ssize_t got;
  do {
    // Blocks until the exec closes the child's end, which reads as 0 bytes, or until child_fail
    // sends an errno.
    got = ::read(report->read_end.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    // No ChildProcess will exist for this child, so it's reaped here.
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return fail(system_error(child_error));
  }
  return SpawnedTool{ChildProcess(pid), std::move(in->parent_end), std::move(out->parent_end),
                     std::move(err->parent_end)};
}

// Children are forked from one long-lived thread: the parent-death signal
// follows the thread that forked, so a child started from a short-lived
// thread would otherwise be killed when that thread ends.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* spawner = new Spawner();  // lives until the process ends
    return *spawner;
  }

  // The task may hold the command by reference because this call blocks on the future until the
  // task has run.
  Result<SpawnedTool> spawn(const ToolCommand& command) {
    std::packaged_task<Result<SpawnedTool>()> task([&command] { return spawn_here(command); });
    auto answer = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return answer.get();
  }

 private:
  Spawner() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    while (true) {
      std::packaged_task<Result<SpawnedTool>()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Result<SpawnedTool>()>> tasks_;
};

}  // namespace

std::string ExitStatus::describe() const {
  if (signal != 0) {
    // sigabbrev_np gives "KILL" for 9, hence the prefix; for a number it doesn't know it gives
    // null and the number is shown.
    const char* name = sigabbrev_np(signal);
    return "killed by signal " + (name ? "SIG" + std::string(name) : std::to_string(signal));
  }
  return "exit code " + std::to_string(code);
}

namespace process_detail {

// The second kill reaches the child even if it has left the group it was given.
void ChildState::kill_group() {
  std::lock_guard lock(mutex);
  if (reaped) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

void ChildState::kill_and_reap() {
  std::lock_guard lock(mutex);
  if (reaped) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &raw, 0);
  } while (got < 0 && errno == EINTR);
  reaped = true;
  // When waitpid fails, the child still counts as reaped, and SIGKILL is recorded so that a later
  // wait() has an answer.
  status = got == pid ? status_from_wait(raw) : ExitStatus{0, SIGKILL};
}

Result<ExitStatus> ChildState::wait() {
  // Wait for the end without reaping, so that the reap itself happens under
  // the lock that guards every signal sent to this id.
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  const int wait_error = result < 0 ? errno : 0;
  std::lock_guard lock(mutex);
  // kill_and_reap may have reaped the child during the waitid, which then fails; the stored status
  // comes before that error.
  if (reaped) return status;
  if (wait_error != 0) return fail(system_error(wait_error));
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &raw, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(system_error(errno));
  reaped = true;
  status = status_from_wait(raw);
  return status;
}

Result<std::optional<ExitStatus>> ChildState::try_wait() {
  std::lock_guard lock(mutex);
  if (reaped) return status;
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(system_error(errno));
  if (got == 0) return std::optional<ExitStatus>();
  reaped = true;
  status = status_from_wait(raw);
  return status;
}

}  // namespace process_detail

ChildProcess::ChildProcess(pid_t pid) : state_(std::make_shared<process_detail::ChildState>(pid)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  release();
}

// Letting go of a child doesn't kill it. The detached thread holds its own share of the state, so
// waiting goes on after the ChildProcess is gone.
void ChildProcess::release() {
  if (!state_) return;
  auto state = std::move(state_);
  auto ended = state->try_wait();
  if (ended && *ended) return;
  if (!ended) return;
  // Still running: reap it when it ends so that it leaves no zombie.
  std::thread([state] { (void)state->wait(); }).detach();
}

// state_ is null in a ChildProcess that was moved from, so wait, try_wait and kill must not be
// called on one.
Result<ExitStatus> ChildProcess::wait() {
  return state_->wait();
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
  return state_->try_wait();
}

void ChildProcess::kill() {
  state_->kill_and_reap();
}

ChildRegistration ChildProcess::register_child() {
  return child_registry().register_child(*this);
}

ChildRegistration ChildProcess::register_child(ChildRegistry& registry) {
  return registry.register_child(*this);
}

// Returns after the exec has succeeded or failed, so a missing program is an error here and not an
// exit code of the child.
Result<SpawnedTool> spawn_child(const ToolCommand& command) {
  return Spawner::instance().spawn(command);
}

}  // namespace wq
