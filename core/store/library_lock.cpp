/*
 * Opens or creates the lock file, then asks for an exclusive flock without waiting; the outcome is
 * a held lock, an empty optional or an error.
 */
#include "core/store/library_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "core/store/paths.h"

namespace wq {

Result<std::optional<LibraryLock>> LibraryLock::try_take(const std::filesystem::path& app_data_dir) {
  const std::filesystem::path path = library_lock_path(app_data_dir);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(system_error(errno).context("open " + home_relative_path(path)));
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional(LibraryLock(std::move(fd)));
    if (errno == EWOULDBLOCK) return std::optional<LibraryLock>();
    // EINTR means a signal cut the call short, so the loop asks again.
    if (errno != EINTR) return fail(system_error(errno).context("lock " + home_relative_path(path)));
  }
}

}  // namespace wq
