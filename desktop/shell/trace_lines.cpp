#include "desktop/shell/trace_lines.h"

#include <unistd.h>

#include "core/base/number_text.h"

namespace wq {
namespace {

// Writes the whole text with write(2) so lines from several threads never
// interleave mid-line and nothing waits on stdio buffers at exit.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

std::string TraceLines::line(std::chrono::nanoseconds since_start, std::string_view words) const {
  const double ms = static_cast<double>(since_start.count()) / 1e6;
  return name_ + ": " + fixed_decimal(ms, 1) + " ms " + std::string(words) + "\n";
}

void TraceLines::write(std::string_view words) {
  std::call_once(begun_, [this] {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    long long epoch_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    if (epoch_ms < 0) epoch_ms = 0;
    write_stderr(name_ + ": began at " + std::to_string(epoch_ms) + " ms since the epoch\n");
    start_ = std::chrono::steady_clock::now();
  });
  write_stderr(line(std::chrono::steady_clock::now() - start_, words));
}

}  // namespace wq
