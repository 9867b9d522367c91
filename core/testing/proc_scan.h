#pragma once
// Looking at live processes through /proc, for tests of process handling.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

namespace wq::testing {

// Processes (not zombies) whose process group is `pgid`, optionally only
// those whose command name is `name`.
std::vector<pid_t> live_processes_in_group(pid_t pgid, std::string_view name = {});

// True while the process exists and is not a zombie.
bool process_alive(pid_t pid);

// Polls `condition` every 10 ms until it holds or `limit` passes; answers
// whether it held. For waiting on other processes, never for timing asserts:
// the limit only turns a state that never comes into a failure, so it is
// generous for a loaded machine.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace wq::testing
