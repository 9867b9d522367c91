#pragma once
// Reading a child's output line by line, on a thread of its own per stream,
// so that a child filling one pipe never blocks while the other is read.

#include <cstddef>
#include <string>

#include "core/base/channel.h"
#include "core/base/unique_fd.h"

namespace wq {

// The body of a reading thread: reads the pipe through an 8 KiB buffer and
// sends each line, without its line end (every trailing CR and LF removed),
// as UTF-8 text with invalid bytes replaced by U+FFFD. An empty line is sent
// as an empty string; a last line without a line feed is sent too. Ends
// quietly at the end of the stream, on a read error (dropping an unfinished
// line) or when the receiver is gone; the pipe is closed on the way out.
void pump_lines(UniqueFd reader, Sender<std::string> lines);

// A line from a pump with a length limit.
struct PumpedLine {
  std::string text;
  bool too_long = false;  // the line outgrew the limit; its text is empty
};

// As pump_lines, for output that must not grow without bound: once a line
// (without its line feed) holds more than `max_bytes`, a PumpedLine marked
// too_long is sent in its place and the pump ends.
void pump_bounded_lines(UniqueFd reader, Sender<PumpedLine> lines, std::size_t max_bytes);

}  // namespace wq
