#pragma once
// Reading a child's pipe to its end on a thread of its own, so that a child
// that fills it never blocks while the caller does other work.

#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "core/base/unique_fd.h"

namespace wq {

class PipeCollector {
 public:
  // Starts reading. Only the last `keep_bytes` bytes are kept, so a child that
  // writes without end cannot grow this process's memory.
  explicit PipeCollector(UniqueFd reader, std::size_t keep_bytes = 1024 * 1024);
  PipeCollector(PipeCollector&&) noexcept = default;
  PipeCollector& operator=(PipeCollector&&) = delete;
  PipeCollector(const PipeCollector&) = delete;
  PipeCollector& operator=(const PipeCollector&) = delete;
  // Without a join the reader is left to end by itself when the pipe closes.
  ~PipeCollector();

  // Waits for the end of the pipe (or a read error, keeping what was read)
  // and answers the bytes.
  std::string join();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace wq
