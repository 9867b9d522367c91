/*
 * Carries out file operations through direct system calls and turns a failing errno into an error
 * result at once, before another call can change it. The virtual methods do one operation each,
 * and `write_file_whole` builds on them: it writes and flushes a temporary file, then renames it
 * over the target. It goes through the `FileOps&` it is given, so a substitute can fail either
 * step.
 */
#include "core/base/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/base/unique_fd.h"

namespace wq {

namespace fs = std::filesystem;

namespace {

Result<void> from_return(int rc) {
  if (rc == 0) return {};
  return fail(system_error(errno));
}

// Errors other than ENOENT count as existing, so when the answer is unknown the folder rename
// below is refused.
bool exists_without_following(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

Result<void> FileOps::write_synced(const fs::path& path, std::string_view bytes, bool owner_only) {
  UniqueFd file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, owner_only ? 0600 : 0644));
  if (!file.valid()) return fail(system_error(errno));
  // An older file of that name may have had looser bits.
  if (owner_only && ::fchmod(file.get(), 0600) != 0) return fail(system_error(errno));
  // A write may take only part of the bytes: if 4096 of 10000 go out, the view shrinks to the
  // remaining 5904 and the loop goes on from there.
  while (!bytes.empty()) {
    const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(system_error(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(file.get()) != 0) return fail(system_error(errno));
  // Closing by hand lets a late write error be reported; `release` gives up the descriptor first,
  // so the destructor doesn't close it a second time.
  if (::close(file.release()) != 0) return fail(system_error(errno));
  return {};
}

Result<void> FileOps::rename(const fs::path& from, const fs::path& to) {
  return from_return(::rename(from.c_str(), to.c_str()));
}

Result<void> FileOps::rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Only these two can mean that the flag or the call isn't supported; others, such as EEXIST, are
  // final answers. EINVAL also comes from moving a folder into itself, which the plain rename
  // below refuses again.
  if (errno != EINVAL && errno != ENOSYS) return fail(system_error(errno));
  // The file system can't rename without replacing. A file moves by linking
  // it under the new name (which fails when that name exists) and unlinking
  // the old one; a folder can't be hard-linked, so it gets a check first and a
  // plain rename, which never replaces a folder that has entries.
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return fail(system_error(errno));
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) != 0) return fail(system_error(errno));
    if (::unlink(from.c_str()) != 0) {
      // Kept because the unlink that takes the new name back may overwrite errno.
      int saved = errno;
      ::unlink(to.c_str());
      return fail(system_error(saved));
    }
    return {};
  }
  if (exists_without_following(to)) return fail(system_error(EEXIST));
  return from_return(::rename(from.c_str(), to.c_str()));
}

Result<void> FileOps::hard_link(const fs::path& target, const fs::path& link) {
  return from_return(::link(target.c_str(), link.c_str()));
}

Result<void> FileOps::remove_file(const fs::path& path) {
  return from_return(::unlink(path.c_str()));
}

Result<void> FileOps::create_directories(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(system_error(ec));
  return {};
}

// One shared instance, built on first use; it holds no state, so threads can use it together.
FileOps& real_file_ops() {
  static FileOps ops;
  return ops;
}

Result<void> write_file_whole(FileOps& ops, const fs::path& file, std::string_view bytes,
                              const WholeFileWrite& how) {
  fs::path temporary = how.temporary;
  // Appends rather than replacing the extension: "small.json" gives "small.json.part" in the same
  // folder, as a rename can't cross file systems.
  if (temporary.empty()) temporary = fs::path(file) += ".part";
  if (auto written = ops.write_synced(temporary, bytes, how.owner_only); !written) return written;
  return ops.rename(temporary, file);
}

Result<void> write_to_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(system_error(errno));
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace wq
