#include "core/base/error.h"

#include <cstdlib>
#include <system_error>

#include "core/base/utf8.h"

namespace wq {

Error Error::system(int errno_value) {
  Error error(std::generic_category().message(errno_value));
  error.system_errno_ = errno_value;
  return error;
}

std::string Error::text() const {
  std::string out;
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

std::string home_relative(std::string_view path) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return lossy_utf8(path);
  std::string_view home_view(home);
  while (home_view.size() > 1 && home_view.back() == '/') home_view.remove_suffix(1);
  if (path == home_view) return "~";
  if (path.size() > home_view.size() && path.starts_with(home_view) && path[home_view.size()] == '/')
    return "~" + lossy_utf8(path.substr(home_view.size()));
  return lossy_utf8(path);
}

}  // namespace wq
