/*
 * Sends HTTP answers without letting a slow reader hold up the thread that made them.
 * `answer_in_flight` joins the head and the body into one object that remembers how far it got,
 * and `send_more` pushes it on until it is done, fails or the socket is full. `AnswerSender::send`
 * tries once on the calling thread and gives only a blocked answer to the sender's epoll thread,
 * which resumes it when the socket takes bytes again. After `finish`, that thread ends once no
 * answer is left in flight.
 */
#include "desktop/http/answer_sender.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <thread>

#include "desktop/http/page_pipe.h"
#include "desktop/http/socket.h"

namespace wq {
namespace {

constexpr size_t kCopyChunk = 65536;

// The largest 64-bit number has 20 digits, so the buffer always suffices and the result needs no
// error check.
void append_number(std::string& into, uint64_t number) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  into.append(digits, end);
}

// Sends the bytes a short body's last write may have left waiting for more.
void send_waiting_bytes(int socket) {
  // On Linux, setting TCP_NODELAY pushes out what is pending. It is needed where a body ends
  // before `owed` reaches 0, since the last write may still have announced more.
  int on = 1;
  (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// Adds Content-Length and Connection itself, so a response that carried them among its headers
// would send them twice.
std::string response_head(const HttpResponse& response) {
  std::string head = "HTTP/1.1 ";
  append_number(head, response.status);
  head += ' ';
  head += reason_phrase(response.status);
  head += "\r\n";
  for (const auto& [name, value] : response.headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  head += "Content-Length: ";
  append_number(head, response.length);
  head += "\r\nConnection: close\r\n\r\n";
  return head;
}

std::unique_ptr<AnswerInFlight> answer_in_flight(std::unique_ptr<ConnectionPlace> place,
                                                 std::string_view method, HttpResponse response) {
  auto answer = std::make_unique<AnswerInFlight>();
  answer->place = std::move(place);
  // The head is built before the method is looked at, so a HEAD request gets the Content-Length of
  // the full answer but no body.
  answer->pending = response_head(response);
  if (method != "HEAD" && response.body) {
    answer->owed = response.length;
    answer->from_file = answer->owed > 0 && response.body->file_descriptor() >= 0;
    answer->body = std::move(response.body);
  }
  return answer;
}

// Can be called again after `blocked`, since all progress is kept in `answer`. Each round empties
// `pending` first and only then fetches more of the body, so the bytes leave in order.
SendProgress send_more(AnswerInFlight& answer) {
  const int socket = answer.place->fd();
  for (;;) {
    while (!answer.pending.empty()) {
      // A file's head leaves in the packet of its first bytes.
      const int more = answer.owed > 0 ? MSG_MORE : 0;
      ssize_t sent =
          ::send(socket, answer.pending.data(), answer.pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT | more);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? SendProgress::blocked : SendProgress::failed;
      }
      answer.pending.erase(0, static_cast<size_t>(sent));
    }
    if (answer.owed == 0) return SendProgress::done;
    if (answer.from_file && answer.through_pipe && answer.body->file_offset()) {
      const auto piped =
          send_through_pipe(socket, answer.body->file_descriptor(), *answer.body->file_offset(), answer.owed);
      answer.owed -= piped.sent;
      // Remembered because the switch to copying further down is allowed only as long as no byte
      // of the file has been sent.
      if (piped.sent > 0) answer.sent_from_file = true;
      switch (piped.progress) {
        case PipedProgress::sent:
          continue;
        // The socket is full, not broken. The next call goes on with `sendfile` from the bytes
        // still owed.
        case PipedProgress::blocked:
          answer.through_pipe = false;
          return SendProgress::blocked;
        case PipedProgress::file_ended:
          send_waiting_bytes(socket);
          return SendProgress::done;
        // The pipe can't serve this file, so the loop goes round once more and reaches `sendfile`
        // within the same call.
        case PipedProgress::unusable:
          answer.through_pipe = false;
          continue;
        case PipedProgress::failed:
          return SendProgress::failed;
      }
    }
    if (answer.from_file) {
      // One call moves at most about 2 GiB; larger files take several.
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(answer.owed, size_t{1} << 30));
      ssize_t sent = ::sendfile(socket, answer.body->file_descriptor(), answer.body->file_offset(), piece);
      if (sent < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return SendProgress::blocked;
        // A file the kernel can't send from is copied instead.
        if (!answer.sent_from_file && (errno == EINVAL || errno == ENOSYS)) {
          answer.from_file = false;
          continue;
        }
        return SendProgress::failed;
      }
      if (sent == 0) {
        // The file ended early (it shrank while served): the body ends here.
        send_waiting_bytes(socket);
        return SendProgress::done;
      }
      answer.sent_from_file = true;
      answer.owed -= static_cast<uint64_t>(sent);
      continue;
    }
    char chunk[kCopyChunk];
    // Reading is capped by what is owed, so a body that holds more than its stated length can't
    // overrun the Content-Length. With 100000 bytes owed, the reads ask for at most 65536 and, if
    // that was filled, 34464.
    auto read = answer.body->read({chunk, static_cast<size_t>(std::min<uint64_t>(answer.owed, kCopyChunk))});
    if (!read) return SendProgress::failed;
    if (*read == 0) {
      send_waiting_bytes(socket);
      return SendProgress::done;
    }
    answer.pending.assign(chunk, *read);
    // Lowered before the chunk is sent, so the last chunk goes out without MSG_MORE. An `owed` of
    // 0 means done only once `pending` is empty too.
    answer.owed -= *read;
  }
}

Result<std::shared_ptr<AnswerSender>> AnswerSender::start(std::string name) {
  std::shared_ptr<AnswerSender> sender(new AnswerSender());
  sender->poller_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  if (!sender->poller_) return fail(system_error(errno).context("start the " + name + " sender"));
  sender->finish_signal_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!sender->finish_signal_) return fail(system_error(errno).context("start the " + name + " sender"));
  epoll_event event{};
  event.events = EPOLLIN;
  // The null pointer marks the finish signal. Every other entry in the wait set points to its
  // answer.
  event.data.ptr = nullptr;
  if (::epoll_ctl(sender->poller_.get(), EPOLL_CTL_ADD, sender->finish_signal_.get(), &event) != 0)
    return fail(system_error(errno).context("start the " + name + " sender"));
  try {
    // The thread keeps the sender: answers under way outlive their server.
    std::thread([sender, name]() {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      // `sendfile` has no flag like MSG_NOSIGNAL, so a reader that closed its connection could
      // otherwise raise SIGPIPE on this thread.
      keep_pipe_signal_from_this_thread();
      sender->run();
    }).detach();
  } catch (const std::system_error& error) {
    return fail(Error(error.what()).context("start the " + name + " sender"));
  }
  return sender;
}

AnswerSender::~AnswerSender() = default;

void AnswerSender::send(std::unique_ptr<AnswerInFlight> answer) {
  // Done and failed end the same way: the answer is destroyed on return.
  if (send_more(*answer) != SendProgress::blocked) return;
  epoll_event event{};
  event.events = EPOLLOUT;
  event.data.ptr = answer.get();
  // Counted before the socket is added, because the thread may finish the answer and count it down
  // at once. From then on the thread owns the answer, so it is released here without being touched
  // again.
  in_flight_.fetch_add(1);
  if (::epoll_ctl(poller_.get(), EPOLL_CTL_ADD, answer->place->fd(), &event) != 0) {
    in_flight_.fetch_sub(1);
    return;
  }
  (void)answer.release();
}

void AnswerSender::finish() {
  const uint64_t one = 1;
  (void)!::write(finish_signal_.get(), &one, sizeof one);
}

void AnswerSender::run() {
  bool finishing = false;
  epoll_event events[64];
  while (!finishing || in_flight_.load() > 0) {
    int ready = ::epoll_wait(poller_.get(), events, 64, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // An error that persists would otherwise make this loop spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (int i = 0; i < ready; ++i) {
      if (!events[i].data.ptr) {
        finishing = true;
        continue;
      }
      auto* answer = static_cast<AnswerInFlight*>(events[i].data.ptr);
      // The wait set is level-triggered, so a blocked answer just stays in it and is reported
      // again when its socket has room.
      if (send_more(*answer) == SendProgress::blocked) continue;
      // Closing the socket alone would not take it out of the wait set
      // while another process holds a copy of it (a tool starting, between
      // its fork and its exec): the set would go on waking for the freed
      // answer.
      (void)::epoll_ctl(poller_.get(), EPOLL_CTL_DEL, answer->place->fd(), nullptr);
      delete answer;
      in_flight_.fetch_sub(1);
    }
  }
}

}  // namespace wq
