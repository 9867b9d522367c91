/*
 * Calls enter through take into a first-in, first-out queue, and deliver_waiting passes them on
 * while places are free. Each answer frees a place and runs deliver_waiting again. One mutex
 * guards the queue and the counts, but it is released around deliver_ and respond_, so a call may
 * be answered while it is still being delivered.
 */
#include "desktop/channel/socket_calls.h"

namespace wq {

std::shared_ptr<SocketCalls> SocketCalls::make(std::size_t at_once, std::size_t max_waiting_bytes,
                                               Deliver deliver, Respond respond) {
  return std::shared_ptr<SocketCalls>(
      new SocketCalls(at_once, max_waiting_bytes, std::move(deliver), std::move(respond)));
}

// With no places at all nothing would ever be delivered, so 0 becomes 1.
SocketCalls::SocketCalls(std::size_t at_once, std::size_t max_waiting_bytes, Deliver deliver, Respond respond)
    : at_once_(at_once == 0 ? 1 : at_once),
      max_waiting_bytes_(max_waiting_bytes),
      deliver_(std::move(deliver)),
      respond_(std::move(respond)) {}

bool SocketCalls::take(SocketCall call, std::size_t bytes) {
  {
    std::unique_lock lock(mutex_);
    // An empty queue admits a call of whatever size, or one above the limit would wait forever.
    // The limit is tested before the call is added: with a limit of 100 and 90 waiting, a call of
    // 50 still enters and makes 150.
    room_.wait(lock, [&] { return ended_ || waiting_.empty() || waiting_bytes_ < max_waiting_bytes_; });
    if (ended_) return false;
    waiting_bytes_ += bytes;
    waiting_.push_back({std::move(call), bytes});
  }
  deliver_waiting();
  return true;
}

void SocketCalls::deliver_waiting() {
  std::unique_lock lock(mutex_);
  // Another thread delivering sees every change made under the lock before
  // it looks again.
  if (delivering_) return;
  delivering_ = true;
  while (!ended_ && running_ < at_once_ && !waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= next.bytes;
    ++running_;
    room_.notify_all();
    lock.unlock();
    // Holding a shared pointer keeps this object alive until the answer, however late. The answer
    // is passed on before the place is freed.
    auto respond = [self = shared_from_this(), id = next.call.id](Answer answer) {
      self->respond_(id, std::move(answer));
      self->answered();
    };
    SocketCall& call = next.call;
    try {
      CommandCall command =
          call.raw ? CommandCall(std::move(call.name), std::move(call.body), std::move(call.headers), respond)
                   : CommandCall(std::move(call.name), std::move(call.args), {}, respond);
      command.set_wire_bytes(next.bytes);
      deliver_(std::move(command));
    } catch (...) {
      // The call, dropped unanswered, has answered its error already; the
      // next delivery must not find this one still under way.
      lock.lock();
      delivering_ = false;
      throw;
    }
    lock.lock();
  }
  delivering_ = false;
}

// The lock is let go first because deliver_waiting takes the same mutex. During a delivery that
// call returns at once, and the running loop sees the freed place.
void SocketCalls::answered() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  deliver_waiting();
}

bool SocketCalls::idle() const {
  std::lock_guard lock(mutex_);
  return running_ == 0 && waiting_.empty();
}

void SocketCalls::end() {
  // Declared outside the locked block, so the dropped calls are destroyed after the mutex is
  // released.
  std::deque<Waiting> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(waiting_);
    waiting_bytes_ = 0;
    room_.notify_all();
  }
}

}  // namespace wq
