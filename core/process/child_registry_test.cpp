/*
 * Checks the registry with real process trees: the exit step, late registration, repeated ids and
 * the end of the whole program. Most cases use a registry of their own, because the exit step
 * can't be undone and would spoil the process-wide one for later tests. The last case needs a
 * parent that dies, so this program starts itself again with an environment variable set, and the
 * copy ends during its set-up. The id it prints is then watched until that process is gone.
 */
#include "core/process/child_registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/process/pump_lines.h"
#include "core/testing/proc_scan.h"

namespace wq {
namespace {

SpawnedTool start(const std::string& script) {
  auto spawned = spawn_child(tool_command("sh").args({"-c", script}));
  EXPECT_TRUE(spawned.has_value());
  return std::move(*spawned);
}

TEST(ChildRegistry, ExitStepKillsEveryRegisteredTree) {
  ChildRegistry registry;
  auto first = start("sleep 300 & sleep 300");
  auto second = start("sleep 300");
  auto first_registration = first.process.register_child(registry);
  auto second_registration = second.process.register_child(registry);
  EXPECT_EQ(registry.pids(), (std::vector<pid_t>{first.process.pid(), second.process.pid()}));
  const pid_t group = first.process.pid();
  // Both sleeps must be running first, or the exit step might find only the shell.
  ASSERT_TRUE(
      testing::eventually([&] { return testing::live_processes_in_group(group, "sleep").size() == 2; }));

  registry.stop_all_children();

  EXPECT_TRUE(registry.pids().empty());
  EXPECT_TRUE(testing::eventually([&] { return testing::live_processes_in_group(group, "sleep").empty(); }));
  for (auto* child : {&first.process, &second.process}) {
    // The exit step has reaped both children through the shared state, so their own objects answer
    // the remembered signal.
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal, SIGKILL);
  }
}

TEST(ChildRegistry, RegisteringAfterTheExitStepKillsAtOnce) {
  ChildRegistry registry;
  registry.stop_all_children();
  auto late = start("sleep 300");
  {
    // The token carries the child's id although nothing was recorded; dropping it removes nothing.
    auto registration = late.process.register_child(registry);
    EXPECT_TRUE(registry.pids().empty());
  }
  auto status = late.process.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ChildRegistry, EndingARegistrationRemovesEveryEntryOfItsId) {
  ChildRegistry registry;
  auto child = start("exit 0");
  auto other = start("exit 0");
  {
    auto twice = child.process.register_child(registry);
    auto kept = other.process.register_child(registry);
    auto again = child.process.register_child(registry);
    EXPECT_EQ(registry.pids().size(), 3u);
    // Three entries, two of them with this id: ending one token removes both and leaves `other`.
    // When `again` is dropped later, it finds nothing to remove.
    twice.end();
    EXPECT_EQ(registry.pids(), std::vector<pid_t>{other.process.pid()});
    registry.unregister_child(123456789);  // unknown: nothing changes
    EXPECT_EQ(registry.pids().size(), 1u);
  }
  EXPECT_TRUE(registry.pids().empty());
  // A child that was reaped before the exit step is not signalled again.
  ASSERT_TRUE(child.process.wait().has_value());
  // An already reaped child is still recorded. Its status must stay exit code 0 after the exit
  // step.
  auto registration = child.process.register_child(registry);
  registry.stop_all_children();
  EXPECT_EQ(child.process.wait()->code, 0);
}

// In a child copy of this test program (marked by WQ_DIE_WITH_PARENT_HELPER),
// runs before any test: starts a sleep through the process-wide path, prints
// its id and ends abruptly, without any exit step.
class DieWithParentHelper : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("WQ_DIE_WITH_PARENT_HELPER")) return;
    auto spawned = spawn_child(tool_command("sleep").arg("300"));
    // `_exit` runs no destructors or exit handlers, which makes the end abrupt. Codes 2 and 3 tell
    // a failed start from a failed write.
    if (!spawned) ::_exit(2);
    const std::string line = std::to_string(spawned->process.pid()) + "\n";
    // Written straight to the descriptor, since `_exit` would not flush buffered output.
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
};
// The variable exists only so that the environment is added during static initialization, before
// any test runs; googletest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const die_with_parent_helper =
    ::testing::AddGlobalTestEnvironment(new DieWithParentHelper);

TEST(ChildRegistry, ChildrenDieWithThisProcess) {
  // The filter must select a test: environments are set up only when one runs.
  auto helper = spawn_child(tool_command("/proc/self/exe")
                                .arg("--gtest_filter=ChildRegistry.ChildrenDieWithThisProcess")
                                .env("WQ_DIE_WITH_PARENT_HELPER", "1")
                                .stdout_to(Stdio::pipe));
  ASSERT_TRUE(helper.has_value()) << helper.error().text();
  auto [sender, receiver] = make_channel<std::string>();
  // Runs on this thread until the pipe ends. The sender goes with it, which lets the loop below
  // finish.
  pump_lines(std::move(*helper->stdout_pipe), std::move(sender));
  ASSERT_TRUE(helper->process.wait().has_value());
  // Googletest prints lines of its own to the same output; only a line made up of digits alone is
  // taken as the id.
  std::optional<pid_t> sleeper;
  while (auto line = receiver.receive())
    if (!line->empty() && line->find_first_not_of("0123456789") == std::string::npos)
      sleeper = std::stoi(*line);
  ASSERT_TRUE(sleeper.has_value());
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(*sleeper); }));
}

}  // namespace
}  // namespace wq
