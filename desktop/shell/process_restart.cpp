/*
 * Keeps a copy of the command line and later executes this process's own binary again with it,
 * under the same process id. The copy has to be taken before a restart for the arguments to carry
 * over.
 */
#include "desktop/shell/process_restart.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace wq {
namespace {

std::vector<std::string>& saved_arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

void remember_command_line(int argc, char** argv) {
  saved_arguments().assign(argv, argv + argc);
}

Error restart_process() {
  std::vector<std::string> arguments = saved_arguments();
  if (arguments.empty()) arguments.push_back("wrenquill");
  std::vector<char*> argv;
  // These pointers refer into the local strings, so `arguments` must stay unchanged until execv.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Standard input, output and error stay; everything else is closed on exec.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv("/proc/self/exe", argv.data());
  return system_error(errno).context("restart the program");
}

}  // namespace wq
