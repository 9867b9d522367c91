/*
 * Reads /proc/<pid>/stat to tell a process's command name, state and group. The group listing and
 * the liveness check share one reader, which answers false once the process is gone, so one that
 * ends during a scan is skipped. Nothing is kept between calls; each answer describes a single
 * moment, and the polling function repeats a check until it holds.
 */
#include "core/testing/proc_scan.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace wq::testing {

namespace {

struct ProcStat {
  std::string name;
  char state = '?';
  pid_t pgid = 0;
};

bool read_stat(pid_t pid, ProcStat& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const auto open = text.find('(');
  // The name may itself hold spaces and parentheses, so it runs from the first '(' to the last
  // ')': "7 (a) b) S 1 7" gives "a) b".
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  out.name = text.substr(open + 1, close - open - 1);
  // Skips the ')' and the space after it, leaving state, parent and group.
  std::istringstream rest(text.substr(close + 2));
  pid_t parent = 0;
  rest >> out.state >> parent >> out.pgid;
  return static_cast<bool>(rest);
}

}  // namespace

std::vector<pid_t> live_processes_in_group(pid_t pgid, std::string_view name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto file = entry.path().filename().string();
    if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcStat stat;
    const pid_t pid = std::stoi(file);
    if (!read_stat(pid, stat)) continue;
    if (stat.pgid != pgid || stat.state == 'Z' || stat.state == 'X') continue;
    if (!name.empty() && stat.name != name) continue;
    found.push_back(pid);
  }
  return found;
}

bool process_alive(pid_t pid) {
  ProcStat stat;
  if (!read_stat(pid, stat)) return false;
  return stat.state != 'Z' && stat.state != 'X';
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (condition()) return true;
    // Tested after the condition, so even a zero limit checks once and a state reached during the
    // last sleep still counts.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace wq::testing
