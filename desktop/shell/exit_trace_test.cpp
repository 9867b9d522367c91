/*
 * Checks the text of trace lines for given durations, without writing any.
 */
#include "desktop/shell/exit_trace.h"

#include <gtest/gtest.h>

namespace wq {
namespace {

using std::chrono::nanoseconds;

// The decimal is rounded, not cut: 1.24 ms gives 1.2 but 1.26 ms gives 1.3. Long times stay in
// milliseconds.
TEST(ExitTraceTest, LineHasMillisecondsWithOneDecimal) {
  struct Case {
    long long nanos;
    const char* line;
  } cases[] = {
      {0, "exit trace: 0.0 ms event loop ended\n"},
      {1'240'000, "exit trace: 1.2 ms event loop ended\n"},
      {1'260'000, "exit trace: 1.3 ms event loop ended\n"},
      {12'345'678'901, "exit trace: 12345.7 ms event loop ended\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exit_trace_line(nanoseconds(c.nanos), "event loop ended"), c.line) << c.nanos;
  }
}

}  // namespace
}  // namespace wq
