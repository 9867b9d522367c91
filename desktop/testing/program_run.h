#pragma once
// Runs the real program (or any program) as a child process for end-to-end
// tests: its own environment on top of ours, standard error kept in a file,
// waits that poll instead of sleeping fixed times. Killed in the destructor
// when still running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/proc_scan.h"

namespace wq::testing {

class ProgramRun {
 public:
  // Starts `argv` with `environment` set over the test's own (a value of
  // nullopt removes the variable). Standard output and error go to files in
  // `output_dir`, named after `name`.
  ProgramRun(std::vector<std::string> argv, std::map<std::string, std::optional<std::string>> environment,
             const std::filesystem::path& output_dir, const std::string& name);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status once ended: the code, or 128 + signal when killed.
  std::optional<int> exit_status();
  // Waits until the process ends, at most `limit`; the status, or nothing.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(60));
  void signal(int signal_number);

  std::string stderr_text() const;
  std::string stdout_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
};

// Runs a command to its end and gives its standard output (empty on failure).
std::string run_and_read(const std::vector<std::string>& argv,
                         const std::map<std::string, std::optional<std::string>>& environment = {});

}  // namespace wq::testing
