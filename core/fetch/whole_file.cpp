/*
 * Writes a byte string to a path with POSIX calls and turns a failing call's errno into the
 * result's error.
 */
#include "core/fetch/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/file_ops.h"

namespace wq {

Result<void> write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(system_error(errno));
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      // `close` may overwrite errno, so the write's error is kept first.
      const int error_number = errno;
      ::close(fd);
      return fail(system_error(error_number));
    }
    // `write` may take fewer bytes than offered; the rest goes in the next round.
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (::close(fd) != 0) return fail(system_error(errno));
  return {};
}

}  // namespace wq
