/*
 * Cuts a byte stream into text lines and sends them through a channel, with one read loop serving
 * both the unlimited and the bounded pump.
 */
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

// Reads until the end of the stream; `send` answers false to end early.
// `max_bytes` of 0 means no limit.
template <typename Send, typename TooLong>
void read_lines(UniqueFd reader, std::size_t max_bytes, Send send, TooLong too_long) {
  char buffer[8192];
  // Holds the unfinished line between reads, so a line or a UTF-8 sequence split across two reads
  // is decoded whole.
  std::string pending;
  while (true) {
    const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;
    if (got == 0) {
      if (!pending.empty()) send(finish_line(pending));
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    while (true) {
      const auto newline = pending.find('\n', start);
      if (newline == std::string::npos) break;
      // The line feed is not counted: with a limit of 3, "abc" passes and "abcd" doesn't.
      if (max_bytes && newline - start > max_bytes) return too_long();
      if (!send(finish_line(std::string_view(pending).substr(start, newline + 1 - start)))) return;
      start = newline + 1;
    }
    // Complete lines are removed together after the scan, not one at a time.
    pending.erase(0, start);
    // Catches a line that is already too long before its line feed has arrived.
    if (max_bytes && pending.size() > max_bytes) return too_long();
  }
}

}  // namespace

void pump_lines(UniqueFd reader, Sender<std::string> lines) {
  read_lines(
      std::move(reader), 0, [&](std::string line) { return lines.send(std::move(line)); }, [] {});
}

void pump_bounded_lines(UniqueFd reader, Sender<PumpedLine> lines, std::size_t max_bytes) {
  read_lines(
      std::move(reader), max_bytes,
      [&](std::string line) {
        return lines.send({std::move(line), false});
      },
      [&] {
        lines.send({{}, true});
      });
}

}  // namespace wq
