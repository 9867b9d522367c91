#pragma once
// The queue of one long-lived job thread (clips, clip pictures, erase,
// videos, storyboards): the entries waiting in order, the entry the thread is
// running with the flag that stops that run, and a callback told of every
// change (the job list listens to it). Commands and other jobs add, move,
// remove and stop entries; the thread takes the front entry, runs it and
// finishes it.
//
// Entries are found by their 64-bit id (`job_entry_id`): two entries with the
// same id are the same job. The change callback is always called after the
// queue's lock is released. Nothing here fails.
//
// Use a WorkQueue wherever queued work must be listed, reordered or taken back
// before it runs, or the running job stopped. Where one thread only hands
// values to another in order, use the channel of core/base/channel.h.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace wq {

inline int64_t job_entry_id(int64_t id) {
  return id;
}

// A callback set once; later settings leave the first in place.
class ChangeCallback {
 public:
  void set_once(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    if (!callback_) callback_ = std::move(callback);
  }
  void operator()() const {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex_);
      callback = callback_;
    }
    if (callback) callback();
  }

 private:
  mutable std::mutex mutex_;
  std::function<void()> callback_;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

template <typename Entry>
class WorkQueue {
 public:
  struct Running {
    Entry entry;
    StopFlag stop;
  };

  ChangeCallback on_change;

  // Appends, even when the id waits or runs.
  void queue_job(Entry entry) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(entry));
      wake_.notify_one();
    }
    on_change();
  }

  // Appends unless the id waits (the running entry is not looked at).
  void queue_job_once(Entry entry) {
    {
      std::lock_guard lock(mutex_);
      if (waits(job_entry_id(entry))) return;
      waiting_.push_back(std::move(entry));
      wake_.notify_one();
    }
    on_change();
  }

  // Appends unless the id waits, or runs without being stopped; answers
  // whether it appended.
  bool queue_job_unless_running(Entry entry) {
    {
      std::lock_guard lock(mutex_);
      const int64_t id = job_entry_id(entry);
      if (waits(id) || runs_unstopped(id)) return false;
      waiting_.push_back(std::move(entry));
      wake_.notify_one();
    }
    on_change();
    return true;
  }

  // Whether the id waits in the queue.
  bool is_waiting(int64_t id) const {
    std::lock_guard lock(mutex_);
    return waits(id);
  }

  // Whether the id waits, or runs without being stopped.
  bool wanted(int64_t id) const {
    std::lock_guard lock(mutex_);
    return waits(id) || runs_unstopped(id);
  }

  // Brings the first waiting entry with the id to the front; else, unless
  // the id runs without being stopped, inserts the entry at the front.
  void queue_job_first(Entry entry) {
    {
      std::lock_guard lock(mutex_);
      const int64_t id = job_entry_id(entry);
      auto found = std::ranges::find_if(waiting_, [&](const Entry& e) { return job_entry_id(e) == id; });
      if (found != waiting_.end()) {
        Entry moved = std::move(*found);
        waiting_.erase(found);
        waiting_.push_front(std::move(moved));
      } else if (runs_unstopped(id)) {
        return;
      } else {
        waiting_.push_front(std::move(entry));
        wake_.notify_one();
      }
    }
    on_change();
  }

  // Removes every waiting entry with the id; answers them in their order.
  std::vector<Entry> remove_waiting(int64_t id) {
    std::vector<Entry> removed;
    {
      std::lock_guard lock(mutex_);
      for (auto at = waiting_.begin(); at != waiting_.end();) {
        if (job_entry_id(*at) == id) {
          removed.push_back(std::move(*at));
          at = waiting_.erase(at);
        } else {
          ++at;
        }
      }
    }
    if (!removed.empty()) on_change();
    return removed;
  }

  // Sets the stop flag of the running entry when it has the id; answers
  // whether it did. `before_stop` runs first, under the queue's lock, so a
  // job thread that sees the flag also sees what the caller recorded there.
  bool stop_running(int64_t id, const std::function<void()>& before_stop = {}) {
    std::lock_guard lock(mutex_);
    if (!running_ || job_entry_id(running_->entry) != id) return false;
    if (before_stop) before_stop();
    running_->stop->store(true);
    return true;
  }

  void unqueue_and_stop(int64_t id) {
    remove_waiting(id);
    stop_running(id);
  }

  // Takes back every waiting entry and stops the running one; answers the
  // entries taken back, in their order.
  std::vector<Entry> withdraw_all() {
    std::vector<Entry> removed;
    {
      std::lock_guard lock(mutex_);
      removed.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
      waiting_.clear();
      if (running_) running_->stop->store(true);
    }
    if (!removed.empty()) on_change();
    return removed;
  }

  // Stops the run of the id and waits up to `limit` for it to end; true when
  // it ended (or never ran).
  bool wait_while_running(int64_t id, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!running_ || job_entry_id(running_->entry) != id) return true;
      running_->stop->store(true);
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      wake_.wait_for(lock, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
  }

  // The job thread's side: waits for an entry and makes it the running one.
  Running take_next_job() {
    Running taken;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !waiting_.empty(); });
      taken = Running{std::move(waiting_.front()), std::make_shared<std::atomic<bool>>(false)};
      waiting_.pop_front();
      running_ = taken;
    }
    on_change();
    return taken;
  }

  // The same, for a thread that ends when the queue closes: none once it is
  // closed (checked before each take and after each wake-up).
  std::optional<Running> next_job() {
    Running taken;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
      if (closed_) return std::nullopt;
      taken = Running{std::move(waiting_.front()), std::make_shared<std::atomic<bool>>(false)};
      waiting_.pop_front();
      running_ = taken;
    }
    on_change();
    return taken;
  }

  // Ends the thread that takes with `next_job` once its run in progress ends.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

  void finish_job() {
    {
      std::lock_guard lock(mutex_);
      running_.reset();
    }
    wake_.notify_all();
    on_change();
  }

  // What runs (stopping or not) and what waits, front to back.
  std::pair<std::optional<Entry>, std::vector<Entry>> snapshot() const {
    std::lock_guard lock(mutex_);
    std::optional<Entry> running;
    if (running_) running = running_->entry;
    return {running, std::vector<Entry>(waiting_.begin(), waiting_.end())};
  }

  // Puts the waiting entries whose id is in `ids` into that order, in the
  // places they hold now; others, and the running entry, stay. Answers
  // whether anything moved (the change callback is then called).
  bool reorder(const std::vector<int64_t>& ids) {
    {
      std::lock_guard lock(mutex_);
      auto rank = [&](int64_t id) { return std::ranges::find(ids, id) - ids.begin(); };
      std::vector<std::size_t> places;
      std::vector<Entry> picked;
      for (std::size_t at = 0; at < waiting_.size(); ++at)
        if (rank(job_entry_id(waiting_[at])) < static_cast<std::ptrdiff_t>(ids.size())) {
          places.push_back(at);
          picked.push_back(waiting_[at]);
        }
      std::vector<Entry> sorted = picked;
      std::ranges::stable_sort(sorted, {}, [&](const Entry& e) { return rank(job_entry_id(e)); });
      bool changed = false;
      for (std::size_t i = 0; i < sorted.size(); ++i)
        changed = changed || job_entry_id(sorted[i]) != job_entry_id(picked[i]);
      if (!changed) return false;
      for (std::size_t i = 0; i < sorted.size(); ++i) waiting_[places[i]] = std::move(sorted[i]);
    }
    on_change();
    return true;
  }

 private:
  bool waits(int64_t id) const {
    return std::ranges::any_of(waiting_, [&](const Entry& e) { return job_entry_id(e) == id; });
  }
  bool runs_unstopped(int64_t id) const {
    return running_ && job_entry_id(running_->entry) == id && !running_->stop->load();
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> waiting_;
  std::optional<Running> running_;
  bool closed_ = false;
};

}  // namespace wq
