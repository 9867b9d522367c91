/*
 * Checks the environment once and builds the trace writer on the first traced line, so an untraced
 * run never creates it.
 */
#include "desktop/shell/start_trace.h"

#include <cstdlib>

#include "desktop/shell/trace_lines.h"

namespace wq {

bool start_trace_enabled() {
  static const bool enabled = std::getenv("WRENQUILL_TRACE_START") != nullptr;
  return enabled;
}

void start_trace(std::string_view words) {
  if (!start_trace_enabled()) return;
  static TraceLines lines("start trace");
  lines.write(words);
}

}  // namespace wq
