/*
 * Starts a program as a child process and lets the caller watch it, signal it, or read what it
 * printed. Both ways in, the class and run_and_read, build the child's environment with
 * merged_environment and hand it to spawn. The class sends the streams to files and keeps the
 * ended child's status, while run_and_read collects standard output through a pipe and returns
 * once the child has been reaped.
 */
#include "desktop/testing/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace wq::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> merged_environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    // Splits at the first equals sign, since a value may hold more of them: "A=b=c" gives the name
    // "A" and the value "b=c".
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // The program asks the file host about annotations at launch: a port on
  // the loopback address where nothing listens answers at once, and nothing
  // leaves the machine.
  values.try_emplace("WRENQUILL_ANNOTATIONS_URL", "http://127.0.0.1:9");
  // The changes come last, so a test can replace even the address above, or remove it with
  // nullopt.
  for (const auto& [name, value] : changes) {
    if (value) {
      values[name] = *value;
    } else {
      values.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : values) out.push_back(name + "=" + value);
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int out_fd,
            int err_fd) {
  // The pointer arrays are built before the fork, so the child allocates nothing between fork and
  // execve. They point into `argv` and `environment`, which have to stay unchanged until then. No
  // PATH search happens: the first argument must be a path.
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  return pid;
}

// An exit with code 3 gives 3, and an end by SIGKILL (9) gives 137. A program that couldn't be
// executed shows up as 127.
int decode_status(int raw) {
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

ProgramRun::ProgramRun(std::vector<std::string> argv,
                       std::map<std::string, std::optional<std::string>> environment,
                       const std::filesystem::path& output_dir, const std::string& name) {
  std::filesystem::create_directories(output_dir);
  stdout_path_ = output_dir / (name + ".stdout.txt");
  stderr_path_ = output_dir / (name + ".stderr.txt");
  // O_TRUNC makes a second run with the same name replace the first one's output. The child's
  // copies made by dup2 lose O_CLOEXEC and so survive execve, while these descriptors don't.
  int out_fd = ::open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err_fd = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = spawn(argv, merged_environment(environment), out_fd, err_fd);
  ::close(out_fd);
  ::close(err_fd);
}

ProgramRun::~ProgramRun() {
  // The check on the pid matters: after a failed fork it is -1, and kill with -1 would signal
  // every process we may signal.
  if (pid_ > 0 && !exit_status()) {
    ::kill(pid_, SIGKILL);
    wait_for_exit(std::chrono::seconds(10));
  }
}

std::optional<int> ProgramRun::exit_status() {
  // A child can be reaped only once, so the first status found is kept and later calls answer from
  // it.
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = decode_status(raw);
  return status_;
}

std::optional<int> ProgramRun::wait_for_exit(std::chrono::milliseconds limit) {
  // The condition itself stores the status through exit_status(), so `status_` is current when the
  // wait is over.
  eventually([&] { return exit_status().has_value(); }, limit);
  return status_;
}

void ProgramRun::signal(int signal_number) {
  // Asking for the status first avoids signalling a reaped child, whose pid the system may have
  // given to another process.
  if (pid_ > 0 && !exit_status()) ::kill(pid_, signal_number);
}

std::string ProgramRun::stderr_text() const {
  return read_file(stderr_path_);
}
std::string ProgramRun::stdout_text() const {
  return read_file(stdout_path_);
}

std::string run_and_read(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = spawn(argv, merged_environment(environment), pipe_fds[1], null_fd);
  ::close(pipe_fds[1]);
  ::close(null_fd);
  std::string out;
  char buffer[4096];
  // A tool that hangs (an X client behind a server another client holds,
  // say) is ended after a minute and said so, instead of holding the test
  // until its own time runs out.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    // The time left is counted from one fixed limit, so a tool that keeps printing gets no extra
    // time. It is held at 0 or above because poll takes a negative timeout as no limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    pollfd ready{pipe_fds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      std::fprintf(stderr, "%s didn't end within a minute and was killed\n", argv.front().c_str());
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that every copy of the pipe's write end is closed, which is why ours had to be
    // closed before the loop.
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  // The exit status isn't passed on, and output read before a kill is still returned, so callers
  // have to judge success by the text.
  return out;
}

}  // namespace wq::testing
