#pragma once
// A short range of a file on its way to a socket through a pipe of the
// thread that starts the answer, as large as a pipe may be: one call moves the
// range's pages into the pipe and one moves them on to the socket. sendfile
// moves the same pages through the kernel's own pipe of 64 KiB, a push to
// the socket (and a wake of its reader) for every piece of it, which costs
// a whole 1 MiB answer a few per cent more processor time.

#include <sys/types.h>

#include <cstdint>

namespace wq {

enum class PipedProgress {
  // Every byte owed went.
  sent,
  // The socket is full: what it took is counted, the rest is still owed.
  blocked,
  // The file ended before the bytes owed (it shrank while served).
  file_ended,
  // Nothing moved: no pipe of a useful size, more bytes owed than it holds,
  // or a file the kernel can't move into a pipe. Send them another way.
  unusable,
  failed,
};

struct PipedSend {
  PipedProgress progress;
  uint64_t sent = 0;
};

// Sends the `owed` bytes of `file` from `offset` on to the non-blocking
// `socket` without waiting, and moves `offset` past the bytes the socket
// took. Bytes the socket didn't take leave with the pipe, so the next range
// finds it empty, and `offset` stays before them.
PipedSend send_through_pipe(int socket, int file, off_t& offset, uint64_t owed);

}  // namespace wq
