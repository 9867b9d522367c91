/*
 * Fills a buffer from the kernel's random source, then writes each byte as two digits.
 */
#include "core/base/random_hex.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace wq {

Result<std::string> random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A call may give fewer bytes than asked, so the next one continues behind those already
    // filled.
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // Interrupted by a signal: nothing was filled, so ask again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(system_error(errno));
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace wq
