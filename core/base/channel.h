#pragma once
// A multi-producer, single-consumer channel between threads, bounded or not.
// `make_channel<T>(capacity)` answers the two ends. The receiver sees the
// channel disconnect once every sender is gone and the queue is empty; a
// sender sees it disconnect (send answers false) once the receiver is gone.
// A sender blocked on a full bounded channel wakes when the receiver is
// dropped. Senders are copyable; the receiver is move-only.
//
// For values handed from thread to thread in order, where nothing looks into
// the queue. A queue of jobs that must be listed, taken back before they run
// or stopped while running is the application's job queue instead.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace wq {

enum class ReceiveStatus { value, timeout, disconnected };

namespace channel_detail {

template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Blocks while a bounded channel is full. False when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] {
      return !state_->receiver_alive || state_->capacity == 0 || state_->queue.size() < state_->capacity;
    });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    state_->readable.notify_one();
    return true;
  }

  // True while the receiver exists.
  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  // Drops this sender early (as its destructor would).
  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->readable.notify_all();
    }
    state_.reset();
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits up to `timeout` for a value; `out` holds it when the answer is `value`.
  template <typename Rep, typename Period>
  ReceiveStatus receive_for(std::optional<T>& out, std::chrono::duration<Rep, Period> timeout) {
    out.reset();
    if (!state_) return ReceiveStatus::disconnected;
    std::unique_lock lock(state_->mutex);
    bool ready = state_->readable.wait_for(lock, timeout,
                                           [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!ready) return ReceiveStatus::timeout;
    if (state_->queue.empty()) return ReceiveStatus::disconnected;
    out.emplace(std::move(state_->queue.front()));
    state_->queue.pop_front();
    state_->writable.notify_one();
    return ReceiveStatus::value;
  }

  // Waits without limit; none once the channel is disconnected and drained.
  std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->writable.notify_one();
    return value;
  }

  // Closes the receiving end: queued values are dropped and senders wake.
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_->writable.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<channel_detail::State<T>> state_;
};

// A channel holding at most `capacity` values (0: unbounded).
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
  auto state = std::make_shared<channel_detail::State<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace wq
