#pragma once
// What the exit and start traces share: lines written whole to standard error
// from any thread, "<name>: <ms since the first line> ms <words>", the first
// preceded by one "<name>: began at <ms> ms since the epoch" line with the
// wall clock. Writing never fails the caller.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

namespace wq {

class TraceLines {
 public:
  explicit TraceLines(std::string_view name) : name_(name) {}

  void write(std::string_view words);
  // The text of one line, without writing it ("exit trace: 12.5 ms words\n").
  std::string line(std::chrono::nanoseconds since_start, std::string_view words) const;

 private:
  std::string name_;
  std::once_flag begun_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace wq
