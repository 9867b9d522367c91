#include "desktop/http/file_body.h"

#include <cerrno>

namespace wq {

Result<size_t> FileBody::read(std::span<char> into) {
  for (;;) {
    ssize_t got = ::read(file_.get(), into.data(), into.size());
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(system_error(errno).context("read the file"));
  }
}

}  // namespace wq
