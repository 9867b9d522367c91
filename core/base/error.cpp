/*
 * Builds the wording of errors that people read. Error::system turns an errno value into a phrase,
 * callers add contexts on the way out, and text() joins it all into one line. home_relative
 * shortens paths for such messages.
 */
#include "core/base/error.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/base/utf8.h"

namespace wq {

std::string system_error_phrase(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return "it isn't there";
    case EACCES:
    case EPERM:
      return "there's no permission";
    case ELOOP:
      return "its links lead round in a circle";
    case ENAMETOOLONG:
      return "its name is too long";
    case ENOTDIR:
      return "a folder on its way isn't a folder";
    case EISDIR:
      return "it's a folder";
    case EEXIST:
      return "something of that name is already there";
    case ENOTEMPTY:
      return "the folder isn't empty";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file is too big for its disk";
    case EROFS:
      return "the disk can only be read";
    case EIO:
      return "the disk couldn't be read or written";
    case EXDEV:
      return "it's on another disk";
    case EBUSY:
    case ETXTBSY:
      return "it's in use";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    case ENOMEM:
      return "there isn't enough memory";
    case EAGAIN:
      return "the system is too busy";
    case EINTR:
      return "it was interrupted";
    case ENOEXEC:
      return "it isn't a program this computer runs";
    case EPIPE:
      return "the other end closed";
    default:
      return "the system's error " + std::to_string(errno_value);
  }
}

Error Error::system(int errno_value) {
  Error error(system_error_phrase(errno_value));
  // The number can't be won back from the phrase, since EACCES and EPERM share one.
  error.system_errno_ = errno_value;
  return error;
}

std::string Error::text() const {
  std::string out;
  // contexts_ is stored innermost first, so walking it backwards puts the phrase added last at the
  // front.
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

std::string home_relative(std::string_view path) {
  const char* home = std::getenv("HOME");
  // Without a HOME nothing is shortened, but bytes that aren't UTF-8 are still replaced.
  if (!home || !*home) return lossy_utf8(path);
  std::string_view home_view(home);
  while (home_view.size() > 1 && home_view.back() == '/') home_view.remove_suffix(1);
  if (path == home_view) return "~";
  // The slash must follow the prefix directly: with a home of /home/ann, /home/anne/file would
  // otherwise become "~e/file".
  if (path.size() > home_view.size() && path.starts_with(home_view) && path[home_view.size()] == '/')
    return "~" + lossy_utf8(path.substr(home_view.size()));
  return lossy_utf8(path);
}

}  // namespace wq
