#include "core/base/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace wq {

namespace fs = std::filesystem;

Error system_error(int errno_value) {
  return Error(std::generic_category().message(errno_value));
}

namespace {

Result<void> from_return(int rc) {
  if (rc == 0) return {};
  return fail(system_error(errno));
}

bool exists_without_following(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

Result<void> FileOps::rename(const fs::path& from, const fs::path& to) {
  return from_return(::rename(from.c_str(), to.c_str()));
}

Result<void> FileOps::rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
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
  if (ec) return fail(Error(ec.message()));
  return {};
}

FileOps& real_file_ops() {
  static FileOps ops;
  return ops;
}

}  // namespace wq
