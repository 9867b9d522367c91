#pragma once
// The calls of one page's socket on their way to the command layer: at most
// `at_once` of them are delivered and not yet answered at a time; the later
// ones wait here in the order they came. A page that sends thousands of calls
// at once therefore holds only `at_once` places in the queues that every page
// shares (the main thread's, the runtime's), and another page's call passes
// the rest of them.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "desktop/channel/socket_call.h"
#include "desktop/commands/command.h"

namespace wq {

class SocketCalls : public std::enable_shared_from_this<SocketCalls> {
 public:
  // Hands a call to the command layer (it answers through the call).
  using Deliver = std::function<void(CommandCall)>;
  // Sends a call's answer to the page.
  using Respond = std::function<void(std::uint32_t id, Answer)>;

  static std::shared_ptr<SocketCalls> make(std::size_t at_once, std::size_t max_waiting_bytes,
                                           Deliver deliver, Respond respond);

  // Takes a call of `bytes` bytes on the wire: delivered at once while fewer
  // than `at_once` are unanswered, else queued. While the calls waiting
  // already hold `max_waiting_bytes`, first waits for room (the socket is
  // then not read, so a page can't grow memory without bound). False once
  // the socket ended.
  bool take(SocketCall call, std::size_t bytes);
  // Nothing delivered is unanswered and nothing waits.
  bool idle() const;
  // The socket ended: calls still waiting are dropped without running, and
  // nothing more is delivered.
  void end();

 private:
  SocketCalls(std::size_t at_once, std::size_t max_waiting_bytes, Deliver deliver, Respond respond);
  struct Waiting {
    SocketCall call;
    std::size_t bytes;
  };
  // Delivers waiting calls while there is room; one thread at a time does
  // it, so an answer given during a delivery never recurses into another.
  void deliver_waiting();
  void answered();

  const std::size_t at_once_;
  const std::size_t max_waiting_bytes_;
  const Deliver deliver_;
  const Respond respond_;

  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<Waiting> waiting_;
  std::size_t waiting_bytes_ = 0;
  std::size_t running_ = 0;
  bool delivering_ = false;
  bool ended_ = false;
};

}  // namespace wq
