#pragma once
// The start trace: when WRENQUILL_TRACE_START is present in the environment
// (any value, the empty one included), each step of start-up, each call of
// the page (asked and answered) and the main window's first show, load and
// paint write one line to standard error, in the exit trace's form:
// "start trace: <ms since the program started> ms <words>", after one
// "began at" line with the wall clock. Safe to call from any thread.

#include <string_view>

namespace wq {

// Whether tracing is on; the environment is read once per process.
bool start_trace_enabled();

// Writes one trace line when tracing is on. The first line is the start of
// the clock: the program's entry writes it.
void start_trace(std::string_view words);

}  // namespace wq
