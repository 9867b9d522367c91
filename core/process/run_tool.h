#pragma once
// Running a tool to completion: start it, register it, read its output line
// by line on threads of its own, poll the caller's cancel flag while it runs,
// and kill its tree on cancel. The common path of every caller that runs a
// tool and waits for it.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/process/child_process.h"
#include "core/process/tool_command.h"

namespace wq {

class ChildRegistry;

struct ToolRunOptions {
  // Checked every `poll` while the child runs; when set, the child's tree is
  // killed and the run fails with the canceled error.
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::milliseconds poll{100};
  // Called on the caller's thread for each line, in the order received.
  // Without a handler, standard output lines are kept in the result.
  std::function<void(std::string_view)> on_stdout_line;
  std::function<void(std::string_view)> on_stderr_line;
  // Written to the child's standard input, which is then closed.
  std::optional<std::string> stdin_data;
  // The registry to record the child in; the process-wide one when null.
  ChildRegistry* registry = nullptr;
  // How much of the end of standard error to keep, in bytes.
  std::size_t stderr_keep = 64 * 1024;
};

struct ToolRun {
  ExitStatus status;
  std::vector<std::string> stdout_lines;  // only without `on_stdout_line`
  std::string stderr_text;                // the last `stderr_keep` bytes, lines joined by "\n"

  bool success() const { return status.success(); }
  // The last three non-blank lines of standard error, home shown as "~".
  std::string error_tail() const;
};

// Runs the command to its end. Standard output and error are piped
// (whatever the command said for them); standard input is fed from
// `stdin_data` when given. Fails when the tool cannot start (the system's
// error), when waiting fails, or with `Error::canceled()` on cancel. A
// non-zero exit is not a failure here: callers judge `ToolRun`.
Result<ToolRun> run_tool(ToolCommand command, const ToolRunOptions& options = {});

}  // namespace wq
