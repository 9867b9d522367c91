/*
 * Runs short shell commands as real children and checks what comes back from them: output, exit
 * status, start errors, working folder, environment and descriptors. The simple cases go through
 * `run_ok`, which runs a command to its end. The lifetime cases use `spawn_child` directly and
 * drive the process object by hand. The long sleeps stand for children that would outlast a test,
 * so each of these tests has to end its own by a kill or a cancel. Process ids and /proc tell
 * whether a child really is gone.
 */
#include "core/process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "core/process/run_tool.h"
#include "core/testing/proc_scan.h"
#include "core/testing/scoped_env.h"

namespace wq {
namespace {

using testing::TempDir;

// A failed run is recorded as a non-fatal failure and answered with a default ToolRun, so the
// calling test goes on to its own checks.
ToolRun run_ok(ToolCommand command, const ToolRunOptions& options = {}) {
  auto run = run_tool(std::move(command), options);
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error().text());
  return run ? *run : ToolRun{};
}

TEST(ChildProcess, ReportsOutputAndExitCode) {
  // Both echoes write a line feed, yet "out" and "err" are expected without one: the run strips
  // line ends from the lines and from the error text.
  auto run = run_ok(tool_command("sh").args({"-c", "echo out; echo err >&2; exit 3"}));
  EXPECT_EQ(run.stdout_lines, std::vector<std::string>{"out"});
  EXPECT_EQ(run.stderr_text, "err");
  EXPECT_EQ(run.status.code, 3);
  EXPECT_EQ(run.status.signal, 0);
  EXPECT_FALSE(run.success());
  EXPECT_EQ(run.status.describe(), "exit code 3");
}

TEST(ChildProcess, ReportsASignalDeathAsSuch) {
  // `$$` is the shell's own id, so the shell dies by the signal and never reaches an exit code.
  auto run = run_ok(tool_command("sh").args({"-c", "kill -KILL $$"}));
  EXPECT_EQ(run.status.signal, SIGKILL);
  EXPECT_FALSE(run.success());
  EXPECT_EQ(run.status.describe(), "killed by signal SIGKILL");
}

TEST(ChildProcess, StartFailuresCarryTheSystemError) {
  // One program is a path and the other a bare name that has to be looked up; both must give the
  // same error text.
  for (const char* program : {"/nonexistent/tool", "wq-no-such-program-anywhere"}) {
    auto spawned = spawn_child(tool_command(program));
    ASSERT_FALSE(spawned.has_value()) << program;
    EXPECT_EQ(spawned.error().text(), "it isn't there") << program;
  }
  TempDir dir;
  testing::write_file(dir / "not-executable", "#!/bin/sh\n");
  auto spawned = spawn_child(tool_command(dir / "not-executable"));
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().text(), "there's no permission");
}

TEST(ChildProcess, RunsInTheProgramsFolderUnlessTheNameIsBare) {
  TempDir dir;
  testing::write_file(dir / "where", "#!/bin/sh\npwd -P\n", true);
  // The script prints its physical folder. The expected path is made canonical because the
  // temporary folder may itself be reached through a symbolic link.
  auto run = run_ok(tool_command(dir / "where"));
  EXPECT_EQ(run.stdout_lines, std::vector<std::string>{std::filesystem::canonical(dir.path()).string()});

  // Neither a bare name nor a path whose folder doesn't exist gives a folder to run in.
  EXPECT_FALSE(tool_command("sh").working_folder().has_value());
  EXPECT_FALSE(tool_command(dir / "missing-folder" / "tool").working_folder().has_value());
}

TEST(ChildProcess, StandardInputIsTheNullDeviceUnlessFed) {
  // On the null device `cat` meets the end of its input at once and prints nothing; with an
  // inherited terminal it would wait for typing.
  EXPECT_TRUE(run_ok(tool_command("cat")).stdout_lines.empty());
  ToolRunOptions options;
  options.stdin_data = "a\nb\n";
  EXPECT_EQ(run_ok(tool_command("cat"), options).stdout_lines, (std::vector<std::string>{"a", "b"}));
}

TEST(ChildProcess, EnvironmentChangesApplyAndTheRestIsInherited) {
  testing::ScopedEnv inherited("WQ_INHERITED", "kept");
  // `${WQ_GONE:-none}` prints "none" when the variable is unset or empty, so the three parts read
  // 1, none and kept.
  auto run = run_ok(tool_command("sh")
                        .args({"-c", "echo \"$WQ_SET-${WQ_GONE:-none}-$WQ_INHERITED\""})
                        .env("WQ_SET", "1")
                        .env_remove("WQ_GONE"));
  EXPECT_EQ(run.stdout_lines, std::vector<std::string>{"1-none-kept"});
}

TEST(ChildProcess, DescriptorsOfThisProcessDoNotLeakIntoChildren) {
  // F_DUPFD answers the lowest free descriptor from 200 up, which an ordinary exec would hand on.
  // The high number keeps it clear of those the shell opens for itself.
  const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 200);  // no close-on-exec
  ASSERT_GE(leaked, 200);
  auto run = run_ok(tool_command("sh").args(
      {"-c", "test -e /proc/$$/fd/" + std::to_string(leaked) + " && echo leaked || echo clean"}));
  ::close(leaked);
  EXPECT_EQ(run.stdout_lines, std::vector<std::string>{"clean"});
}

TEST(ChildProcess, ChildOutlivesTheThreadThatStartedIt) {
  // The parent-death signal follows the forking thread; children must
  // survive the end of a short-lived thread that started them.
  std::optional<ChildProcess> child;
  // The join makes sure the starting thread has ended before the child is looked at.
  std::thread([&] {
    auto spawned = spawn_child(tool_command("sleep").arg("300"));
    ASSERT_TRUE(spawned.has_value());
    child.emplace(std::move(spawned->process));
  }).join();
  ASSERT_TRUE(child.has_value());
  // Leaves time for a parent-death signal to arrive, so that a child killed by it is seen as ended
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto state = child->try_wait();
  ASSERT_TRUE(state.has_value());
  // Two layers: the outer value says that the query worked, the inner one that the child has
  // ended.
  EXPECT_FALSE(state->has_value()) << "the child died with its starting thread";
  child->kill();
  // The kill has already reaped the child, so this answers the remembered status.
  auto ended = child->wait();
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->signal, SIGKILL);
}

TEST(ChildProcess, KillEndsTheWholeTreeAndIsHarmlessOnceEnded) {
  auto spawned = spawn_child(tool_command("sh").args({"-c", "sleep 300 & sleep 300"}));
  ASSERT_TRUE(spawned.has_value());
  const pid_t group = spawned->process.pid();
  // Waits for both sleeps to exist. A kill sent before the shell has forked them would not show
  // that the whole tree is reached.
  ASSERT_TRUE(
      testing::eventually([&] { return testing::live_processes_in_group(group, "sleep").size() == 2; }));
  spawned->process.kill();
  // Only the shell is waited for by `kill`; the sleeps are its children and vanish a little later,
  // hence the polling.
  EXPECT_TRUE(testing::eventually([&] { return testing::live_processes_in_group(group).empty(); }));
  auto status = spawned->process.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  spawned->process.kill();  // reaped already: nothing is signalled
  auto again = spawned->process.try_wait();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->signal, SIGKILL);
}

// The child prints its id and then becomes the sleep through `exec`, which keeps the id, so
// `started` names the process that has to be gone. The flag is set from another thread once the
// first line has arrived, when the child is certainly running.
TEST(ChildProcess, CancelKillsTheChildAndAnswersCanceled) {
  std::atomic<bool> cancel{false};
  pid_t started = 0;
  std::thread canceler;
  ToolRunOptions options;
  options.cancel = &cancel;
  options.on_stdout_line = [&](std::string_view line) {
    started = std::stoi(std::string(line));
    canceler = std::thread([&] { cancel = true; });
  };
  auto run = run_tool(tool_command("sh").args({"-c", "echo $$; exec sleep 300"}), options);
  // Joined before the assertions, because an early return with a joinable thread would end the
  // test program.
  canceler.join();
  ASSERT_FALSE(run.has_value());
  EXPECT_TRUE(run.error().is_canceled());
  EXPECT_FALSE(testing::process_alive(started));
}

TEST(ChildProcess, DestroyingARunningChildLeavesItRunningAndReapsItLater) {
  pid_t pid = 0;
  {
    // With `exec` no shell stays in between: the id belongs to the sleep itself, and the signal
    // below reaches it directly.
    auto spawned = spawn_child(tool_command("sh").args({"-c", "exec sleep 300"}));
    ASSERT_TRUE(spawned.has_value());
    pid = spawned->process.pid();
  }
  // The process object is gone by now, and the child must still run. A zombie keeps its /proc
  // entry, so the entry's disappearance after the kill proves that the child was reaped.
  EXPECT_TRUE(testing::process_alive(pid));
  ::kill(pid, SIGKILL);  // still unreaped, so the id is still this child's
  // The background reaper collects it: no zombie stays.
  EXPECT_TRUE(testing::eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

}  // namespace
}  // namespace wq
