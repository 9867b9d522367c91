/*
 * Drains a pipe on a background thread into a buffer that this thread shares with the collector,
 * and hands over the tail after the join.
 */
#include "core/process/collect_pipe.h"

#include <unistd.h>

#include <cerrno>

namespace wq {

struct PipeCollector::Shared {
  std::string bytes;
  std::size_t keep_bytes = 0;
};

PipeCollector::PipeCollector(UniqueFd reader, std::size_t keep_bytes) : shared_(std::make_shared<Shared>()) {
  shared_->keep_bytes = keep_bytes;
  // The thread owns the descriptor and a share of the buffer, so it can outlive the collector.
  thread_ = std::thread([shared = shared_, fd = std::move(reader), keep_bytes] {
    char buffer[8192];
    while (true) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      shared->bytes.append(buffer, static_cast<std::size_t>(got));
      // Trimmed in steps of `keep_bytes`, so the reader seldom moves bytes.
      if (shared->bytes.size() > 2 * keep_bytes) shared->bytes.erase(0, shared->bytes.size() - keep_bytes);
    }
  });
}

PipeCollector::~PipeCollector() {
  if (thread_.joinable()) thread_.detach();
}

std::string PipeCollector::join() {
  // The join comes before any access to the bytes; that order replaces a lock.
  if (thread_.joinable()) thread_.join();
  if (!shared_) return {};
  std::string bytes = std::move(shared_->bytes);
  // Between trims up to twice the limit may be held: with a limit of 10, 20 bytes stay until this
  // cut.
  if (bytes.size() > shared_->keep_bytes) bytes.erase(0, bytes.size() - shared_->keep_bytes);
  return bytes;
}

}  // namespace wq
