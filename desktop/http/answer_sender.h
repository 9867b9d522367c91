#pragma once
// Sending answers without a thread per connection: the accept loop starts
// an answer on a non-blocking socket and sends what the socket takes at
// once; what it can't take (most of a long range of a file) goes on from one
// sending thread that waits on all such sockets together. Waking a thread of
// its own for every request cost more than the range's bytes did.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/error.h"
#include "core/base/unique_fd.h"
#include "desktop/http/connection_pools.h"
#include "desktop/http/http_response.h"

namespace wq {

// One answer under way: what is left of its head (and of a body copied
// through memory), then the body's bytes still owed. Closing its place
// closes the connection.
struct AnswerInFlight {
  std::unique_ptr<ConnectionPlace> place;
  std::string pending;
  std::unique_ptr<BodyReader> body;
  uint64_t owed = 0;
  // The kernel sends from the body's file; off once it turned out it can't.
  bool from_file = false;
  bool sent_from_file = false;
  // A short range goes through a pipe when it starts (page_pipe.h); once
  // the socket couldn't take it whole, the rest goes by sendfile, as a long
  // body's does.
  bool through_pipe = true;
};

// The head the engine writes before an answer's body: the status line, the
// route's headers, Content-Length and "Connection: close".
std::string response_head(const HttpResponse& response);

// The answer to `method` (no body for "HEAD") on the connection, ready to send.
std::unique_ptr<AnswerInFlight> answer_in_flight(std::unique_ptr<ConnectionPlace> place,
                                                 std::string_view method, HttpResponse response);

enum class SendProgress { done, blocked, failed };

// Sends what the socket takes now, never waiting. Done: every byte went (or
// the body ended early); blocked: the socket is full.
SendProgress send_more(AnswerInFlight& answer);

class AnswerSender {
 public:
  // Starts the sending thread, named `name`.
  static Result<std::shared_ptr<AnswerSender>> start(std::string name);
  ~AnswerSender();
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;

  // Sends what goes at once and leaves the rest to the sending thread.
  void send(std::unique_ptr<AnswerInFlight> answer);
  // No more answers come: the thread ends once the last one went.
  void finish();

 private:
  AnswerSender() = default;
  void run();

  UniqueFd poller_;
  UniqueFd finish_signal_;
  // Answers the thread holds; only the thread ends them.
  std::atomic<int64_t> in_flight_{0};
};

}  // namespace wq
