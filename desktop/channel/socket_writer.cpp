#include "desktop/channel/socket_writer.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "core/base/give_back_memory.h"
#include "desktop/http/websocket_frames.h"

namespace wq {

std::shared_ptr<SocketWriter> SocketWriter::start(int fd, std::size_t max_queued) {
  std::shared_ptr<SocketWriter> writer(new SocketWriter(fd, max_queued));
  writer->thread_ = std::thread([raw = writer.get()] { raw->run(); });
  return writer;
}

SocketWriter::~SocketWriter() {
  stop();
}

bool SocketWriter::send(std::string frame) {
  return queue({std::move(frame), {}, {}});
}

bool SocketWriter::send(std::string head, std::vector<std::shared_ptr<const std::string>> body,
                        std::string tail) {
  return queue({std::move(head), std::move(body), std::move(tail)});
}

bool SocketWriter::queue(Frame frame) {
  std::lock_guard lock(mutex_);
  if (ending_locked()) return false;
  const std::size_t size = frame.size();
  if (queued_ + size > max_queued_ && !frames_.empty()) {
    failing_ = true;  // the page has stopped reading, or can't keep up
    ready_.notify_all();
    return false;
  }
  queued_ += size;
  frames_.push_back(std::move(frame));
  ready_.notify_all();
  return true;
}

void SocketWriter::close(uint16_t code) {
  std::lock_guard lock(mutex_);
  if (ending_locked()) return;
  close_code_ = code;
  ready_.notify_all();
}

void SocketWriter::fail() {
  std::lock_guard lock(mutex_);
  if (ending_locked()) return;
  failing_ = true;
  ready_.notify_all();
}

void SocketWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    // A close under way finishes on its own (within the send timeout), so
    // that its close frame can still reach the page.
    if (!ending_locked()) {
      stopping_ = true;
      ready_.notify_all();
      // A send blocked on a page that reads nothing returns at once.
      ::shutdown(fd_, SHUT_RDWR);
    }
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool SocketWriter::send_all(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool SocketWriter::send_all(const Frame& frame) {
  // What is left to send of each piece; a send takes at most IOV_MAX.
  std::vector<std::string_view> pieces = {frame.head};
  for (const auto& part : frame.body) pieces.emplace_back(*part);
  pieces.emplace_back(frame.tail);
  std::vector<iovec> vectors(std::min<std::size_t>(pieces.size(), IOV_MAX));
  for (;;) {
    std::size_t count = 0;
    for (const std::string_view piece : pieces)
      if (!piece.empty() && count < vectors.size())
        vectors[count++] = {const_cast<char*>(piece.data()), piece.size()};
    if (count == 0) return true;
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = count;
    ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    auto left = static_cast<std::size_t>(n);
    for (std::string_view& piece : pieces) {
      const std::size_t taken = std::min(left, piece.size());
      piece.remove_prefix(taken);
      left -= taken;
    }
  }
}

void SocketWriter::run() {
  // Nothing here should throw, and a throw on this thread would end the
  // process: it ends the socket instead.
  try {
    send_queued();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "A page's socket ended on an error: %s\n", error.what());
    {
      std::lock_guard lock(mutex_);
      failing_ = true;  // later sends are refused, not queued for nobody
      frames_.clear();
      queued_ = 0;
    }
    ::shutdown(fd_, SHUT_RDWR);
  }
}

void SocketWriter::send_queued() {
  std::optional<uint16_t> code;
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return stopping_ || failing_ || close_code_ || !frames_.empty(); });
    if (stopping_) break;
    if (failing_) {
      code = kWsInternalError;
      break;
    }
    if (frames_.empty()) {
      code = close_code_;
      break;
    }
    Frame frame = std::move(frames_.front());
    frames_.pop_front();
    queued_ -= frame.size();
    lock.unlock();
    bool sent = send_all(frame);
    // A body held elsewhere stays there: only the frame's own bytes go.
    const std::size_t sent_bytes = frame.head.size() + frame.tail.size();
    frame = Frame();
    give_back_memory_after(sent_bytes);
    lock.lock();
    // A failed send leaves the socket broken, or a frame half sent: no close
    // frame can follow.
    if (!sent) break;
  }
  frames_.clear();
  queued_ = 0;
  if (!stopping_ && !code) failing_ = true;  // a failed send ends the socket too
  lock.unlock();
  if (code) {
    // Nothing more is read while the close frame goes out.
    ::shutdown(fd_, SHUT_RD);
    (void)send_all(websocket_close_frame(*code));
  }
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace wq
