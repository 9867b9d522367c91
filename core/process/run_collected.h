#pragma once
// Running a short tool to its end while collecting its standard output and
// error whole (bytes, not lines: a picture on standard output stays intact).
// The child is registered, so exit kills it, and a cancel flag stops it.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/process/child_process.h"
#include "core/process/tool_command.h"

namespace wq {

struct CollectedRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Standard input is the null device. Fails when the tool cannot start or be
// awaited (the system's error), or with the canceled error once `cancel` is
// set, after the tool's tree was killed. With a time limit, a tool still
// running when it passes has its tree killed and the run fails with
// "{program} didn't finish within {n} s". A non-zero exit is no failure here.
Result<CollectedRun> run_collected(ToolCommand command, const std::atomic<bool>* cancel = nullptr,
                                   std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace wq
