#include "desktop/shell/exit_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/base/number_text.h"

namespace wq {
namespace {

struct TraceStart {
  std::chrono::steady_clock::time_point start;
};

// Writes the whole text with write(2) so lines from several threads never
// interleave mid-line and nothing waits on stdio buffers at exit.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

const TraceStart& trace_start() {
  static const TraceStart start = [] {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    long long epoch_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    if (epoch_ms < 0) epoch_ms = 0;
    write_stderr("exit trace: began at " + std::to_string(epoch_ms) + " ms since the epoch\n");
    return TraceStart{std::chrono::steady_clock::now()};
  }();
  return start;
}

}  // namespace

bool exit_trace_enabled() {
  static const bool enabled = std::getenv("WRENQUILL_TRACE_EXIT") != nullptr;
  return enabled;
}

std::string exit_trace_line(std::chrono::nanoseconds since_start, std::string_view words) {
  const double ms = static_cast<double>(since_start.count()) / 1e6;
  return "exit trace: " + fixed_decimal(ms, 1) + " ms " + std::string(words) + "\n";
}

void exit_trace(std::string_view words) {
  if (!exit_trace_enabled()) return;
  const TraceStart& start = trace_start();
  write_stderr(exit_trace_line(std::chrono::steady_clock::now() - start.start, words));
}

}  // namespace wq
