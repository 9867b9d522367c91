#include "core/base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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
  // Past the size fstat gave, reads go through a step of their own: growing
  // the bytes only to find the end there would copy the whole file and hold
  // room for it twice.
  std::array<char, 16384> step;
  while (true) {
    const bool within = filled < bytes.size();
    char* into = within ? bytes.data() + filled : step.data();
    const std::size_t room = within ? bytes.size() - filled : step.size();
    const ssize_t got = ::read(fd, into, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    if (got == 0) break;
    if (!within) {
      // Grown since fstat: read on, never past the limit.
      if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::optional<std::string>();
      bytes.append(step.data(), static_cast<std::size_t>(got));
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return std::optional<std::string>();
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace wq
