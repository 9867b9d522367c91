#include "core/process/pump_lines.h"

#include <unistd.h>

#include <cerrno>

#include "core/base/utf8.h"

namespace wq {

namespace {

std::string finish_line(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
  return lossy_utf8(bytes);
}

}  // namespace

void pump_lines(UniqueFd reader, Sender<std::string> lines) {
  char buffer[8192];
  std::string pending;
  while (true) {
    const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) {
      if (!pending.empty()) lines.send(finish_line(pending));
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    while (true) {
      const auto newline = pending.find('\n', start);
      if (newline == std::string::npos) break;
      if (!lines.send(finish_line(std::string_view(pending).substr(start, newline + 1 - start)))) return;
      start = newline + 1;
    }
    pending.erase(0, start);
  }
}

}  // namespace wq
