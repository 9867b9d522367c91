#include "core/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wq {

Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
  // Not blocking on open: a FIFO without a writer would wait forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(system_error(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(system_error(errno));
  if (!S_ISREG(info.st_mode)) return fail("it isn't a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::optional<std::string>();

  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      // Grown since fstat: read on in steps, never past the limit + 1.
      if (bytes.size() > limit) return std::optional<std::string>();
      bytes.resize(std::min<std::uint64_t>(limit + 1, bytes.size() + 65536));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return std::optional<std::string>();
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace wq
