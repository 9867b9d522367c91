#pragma once
// The sending side of one page's socket. The reader (control answers), the
// calls' answers (from any thread) and the event pump queue whole frames,
// and the writer's own thread sends them in order, so no caller ever waits
// for the page to read: a runtime thread that answers a call never stalls
// behind a page that stopped reading.
//
// The socket ends (the writer shuts it down, which also ends its reader) when
// a send fails, or when a page lets more than `max_queued` bytes wait: it has
// stopped reading or fallen behind, and a close frame with 1011 tells it so
// once it reads again (within the socket's send timeout).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wq {

class SocketWriter {
 public:
  // Starts the writer's thread on `fd`, which must stay open until `stop`
  // has returned.
  static std::shared_ptr<SocketWriter> start(int fd, std::size_t max_queued);
  ~SocketWriter();

  // Queues a frame; false once the socket is ending.
  bool send(std::string frame);
  // Queues a frame of `head`, then each of `body` in turn as it lies (never
  // copied: none may change while it is held), then `tail`.
  bool send(std::string head, std::vector<std::shared_ptr<const std::string>> body, std::string tail);
  // Ends the socket with a close frame of `code` once the frames queued
  // before it have gone.
  void close(uint16_t code);
  // Ends the socket with 1011, dropping what still waits.
  void fail();
  // The reader is done: stops the thread and waits for it (a close under way
  // finishes first, within the socket's send timeout), so that the socket
  // can be closed.
  void stop();

 private:
  // A frame's bytes: its head, a body held elsewhere in parts, and its tail.
  struct Frame {
    std::string head;
    std::vector<std::shared_ptr<const std::string>> body;
    std::string tail;
    std::size_t size() const {
      std::size_t bytes = head.size() + tail.size();
      for (const auto& part : body) bytes += part->size();
      return bytes;
    }
  };

  explicit SocketWriter(int fd, std::size_t max_queued) : fd_(fd), max_queued_(max_queued) {}
  bool queue(Frame frame);
  void run();
  void send_queued();
  // Sends every byte; false when the socket failed.
  bool send_all(const std::string& bytes);
  bool send_all(const Frame& frame);
  bool ending_locked() const { return stopping_ || failing_ || close_code_.has_value(); }

  const int fd_;
  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Frame> frames_;
  std::size_t queued_ = 0;
  std::optional<uint16_t> close_code_;  // a close asked for, after the queue
  bool failing_ = false;                // end at once, with 1011
  bool stopping_ = false;               // the reader is done
  std::thread thread_;
};

}  // namespace wq
