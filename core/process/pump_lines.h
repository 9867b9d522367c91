#pragma once
// Reading a child's output line by line, on a thread of its own per stream,
// so that a child filling one pipe never blocks while the other is read.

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

}  // namespace wq
