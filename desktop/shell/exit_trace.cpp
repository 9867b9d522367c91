/*
 * Writes timed lines through one TraceLines shared by the whole process.
 */
#include "desktop/shell/exit_trace.h"

#include <cstdlib>

#include "desktop/shell/trace_lines.h"

namespace wq {
namespace {

TraceLines& exit_lines() {
  static TraceLines lines("exit trace");
  return lines;
}

}  // namespace

bool exit_trace_enabled() {
  // Only presence counts, and the first answer is kept: changing the variable later has no effect.
  static const bool enabled = std::getenv("WRENQUILL_TRACE_EXIT") != nullptr;
  return enabled;
}

std::string exit_trace_line(std::chrono::nanoseconds since_start, std::string_view words) {
  return exit_lines().line(since_start, words);
}

void exit_trace(std::string_view words) {
  if (!exit_trace_enabled()) return;
  exit_lines().write(words);
}

}  // namespace wq
