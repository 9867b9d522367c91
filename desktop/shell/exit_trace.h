#pragma once
// The exit trace: when WRENQUILL_TRACE_EXIT is present in the environment (any
// value, the empty one included), each step of ending the program writes one
// line to standard error, "exit trace: <ms since the first line> ms <words>".
// The first line written is preceded by one "began at" line with the wall
// clock. Safe to call from any thread; writing never fails the caller.

#include <chrono>
#include <string>
#include <string_view>

namespace wq {

// Whether tracing is on; the environment is read once per process.
bool exit_trace_enabled();

// Writes one trace line when tracing is on.
void exit_trace(std::string_view words);

// The text of one trace line, without writing it ("exit trace: 12.5 ms words\n").
std::string exit_trace_line(std::chrono::nanoseconds since_start, std::string_view words);

}  // namespace wq
