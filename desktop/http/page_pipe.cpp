#include "desktop/http/page_pipe.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "core/base/unique_fd.h"

namespace wq {
namespace {

constexpr int kWantedBytes = 1 << 20;
// Below this a pipe saves too few pushes to be worth its calls.
constexpr int kSmallestUseful = 256 << 10;

// The calling thread's pipe, made on first use. When the system gives no
// pipe of a useful size (its limit on pipe pages spent), the thread stops
// asking.
class ThreadPipe {
 public:
  bool ready() {
    if (read_end_ || given_up_) return read_end_.valid();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_end_.reset(ends[0]);
    write_end_.reset(ends[1]);
    const int capacity = ::fcntl(ends[1], F_SETPIPE_SZ, kWantedBytes);
    if (capacity < kSmallestUseful) {
      drop();
      given_up_ = true;
      return false;
    }
    capacity_ = static_cast<uint64_t>(capacity);
    return true;
  }
  // The pipe and whatever it holds; the next use makes another.
  void drop() {
    read_end_.reset();
    write_end_.reset();
  }
  int read_end() const { return read_end_.get(); }
  int write_end() const { return write_end_.get(); }
  uint64_t capacity() const { return capacity_; }

 private:
  UniqueFd read_end_;
  UniqueFd write_end_;
  uint64_t capacity_ = 0;
  bool given_up_ = false;
};

thread_local ThreadPipe this_threads_pipe;

}  // namespace

PipedSend send_through_pipe(int socket, int file, off_t& offset, uint64_t owed) {
  ThreadPipe& pipe = this_threads_pipe;
  if (!pipe.ready() || owed > pipe.capacity()) return {PipedProgress::unusable};
  PipedSend done{PipedProgress::sent};
  // A range that begins inside a page takes one more page than it is long:
  // its last bytes come on a second round.
  while (owed > 0) {
    const ssize_t in = ::splice(file, &offset, pipe.write_end(), nullptr, static_cast<size_t>(owed),
                                SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (in < 0) {
      if (errno == EINTR) continue;
      if (done.sent == 0 && (errno == EINVAL || errno == ENOSYS)) return {PipedProgress::unusable};
      return {PipedProgress::failed, done.sent};
    }
    if (in == 0) return {PipedProgress::file_ended, done.sent};
    auto left = static_cast<uint64_t>(in);
    owed -= left;
    // The last pages go out without waiting for more.
    const unsigned more = owed > 0 ? SPLICE_F_MORE : 0;
    while (left > 0) {
      const ssize_t out = ::splice(pipe.read_end(), nullptr, socket, nullptr, static_cast<size_t>(left),
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK | more);
      if (out > 0) {
        left -= static_cast<uint64_t>(out);
        done.sent += static_cast<uint64_t>(out);
        continue;
      }
      if (out < 0 && errno == EINTR) continue;
      const bool full = out < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      pipe.drop();
      offset -= static_cast<off_t>(left);
      return {full ? PipedProgress::blocked : PipedProgress::failed, done.sent};
    }
  }
  return done;
}

}  // namespace wq
