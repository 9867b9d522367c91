#pragma once
// --exit-on-stdin-close: the program that started the worker keeps the
// worker's standard input open and never writes to it; when it closes the
// pipe, or dies, the worker quits at once instead of working for nobody.

#include <atomic>

namespace wq {

// Starts a thread that reads standard input to its end and then ends the
// process: with 0 when `finished` is set by then (every line was printed),
// otherwise with a line on standard error and exit code 3.
void watch_stdin(const std::atomic<bool>& finished);

}  // namespace wq
