#pragma once
// The cancel flags of running adds by link, by the ticket number the page
// chose. An entry lives while an add uses its ticket. A cancel that comes
// before its add (the two calls race) leaves a set flag that the add finds;
// such an entry that no add takes within a minute is dropped, so cancels of
// tickets nobody uses leave nothing behind for good.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace wq {

class AddTickets {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kUnclaimedCancelLife{60};

  // The ticket's flag for an add that starts now (a cancel that came first
  // is already set). Every take is matched by one `release`.
  std::shared_ptr<std::atomic<bool>> take(uint64_t ticket, Clock::time_point now = Clock::now());
  // The add has ended; its entry goes when no other add holds the ticket.
  void release(uint64_t ticket);
  void cancel(uint64_t ticket, Clock::time_point now = Clock::now());
  // Number of entries (tests).
  size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    int users = 0;
    Clock::time_point since;
  };
  void drop_unclaimed(Clock::time_point now);

  mutable std::mutex mutex_;
  std::map<uint64_t, Entry> entries_;
};

}  // namespace wq
