/*
 * Reads with pread at its own offset, leaving the file's position alone, and tries again when a
 * signal interrupts.
 */
#include "desktop/http/file_body.h"

#include <unistd.h>

#include <cerrno>

namespace wq {

Result<size_t> FileBody::read(std::span<char> into) {
  for (;;) {
    ssize_t got = ::pread(file_.get(), into.data(), into.size(), offset_);
    if (got >= 0) {
      offset_ += got;
      return static_cast<size_t>(got);
    }
    if (errno != EINTR) return fail(system_error(errno).context("read the file"));
  }
}

}  // namespace wq
